/*
 * Puts finished files in place by renaming them from temporary paths in the destination's
 * directory. writeOutputFile() does this for one file held in memory, while Staging offers a
 * folder that others fill through file() and that commit() then empties into the target. Both
 * check the destinations against the inputs before the first rename, and both rename inside
 * withoutInterrupt().
 */
#include "staging.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files.h"
#include "report.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// A name that no other run in this or another process picks.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(ticks) + "-" + std::to_string(counter++);
}

}  // namespace

void writeOutputFile(const std::string& path, const std::string& content, const std::vector<std::string>& inputs) {
    if (path == "-") {
        std::fwrite(content.data(), 1, content.size(), stdout);
        std::fflush(stdout);
        checkStandardOutput();
        return;
    }
    if (path.empty()) throw UsageError("the output file name is empty");
    if (isDirectory(path)) throw Error(path + ": is a directory; give the name of a file to write");
    std::string directory = directoryOf(path);
    requireDirectory(directory, "directory", path);
    refuseInput(path, inputs);
    // Made in the destination's own directory, so that the rename need not cross file systems.
    StagedPath temporary(joinPath(directory, "." + fileNameOf(path) + ".tmp-" + uniqueSuffix()));
    {
        std::ofstream out(fs::path(temporary.path()), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the last bytes, so the stream is tested only afterwards.
        out.close();
        if (!out) throw Error(path + ": cannot write the file");
    }
    withoutInterrupt([&] {
        std::error_code error;
        fs::rename(temporary.path(), path, error);
        if (error) throw Error(path + ": cannot write the file (" + error.message() + ")");
        // The temporary name is given up only once the rename has succeeded; until then a failure
        // still leaves it to be removed.
        temporary.keep();
    });
}

Staging::Staging(const std::string& target) : target_(target) {
    requireDirectory(target, "directory");
    std::error_code error;
    for (int attempt = 0; attempt < 100 && folder_.path().empty(); ++attempt) {
        std::string candidate = joinPath(target, ".tavo-staging-" + uniqueSuffix());
        // Registered before it is created, so that the folder never exists untracked. If creation
        // fails, the name may belong to a folder already there, so keep() gives it up without
        // removing it; path() is then empty and the loop tries another name.
        folder_.reset(candidate);
        if (!fs::create_directory(candidate, error)) folder_.keep();
    }
    if (folder_.path().empty()) throw Error(target + ": cannot write in this directory");
}

std::string Staging::file(const std::string& name) const { return joinPath(path(), name); }

std::string Staging::destination(const std::string& name) const { return joinPath(target_, name); }

std::vector<std::string> Staging::commit(const std::vector<std::string>& inputs) {
    std::vector<std::string> names;
    // The names are gathered first, because moving files out during the iteration could change
    // what it lists.
    for (const auto& entry : fs::directory_iterator(path())) names.push_back(entry.path().filename().string());
    // One clash with an input stops the commit before anything has moved.
    for (const std::string& name : names) refuseInput(destination(name), inputs);
    std::vector<std::string> moved;
    withoutInterrupt([&] {
        for (const std::string& name : names) {
            std::error_code error;
            fs::rename(file(name), destination(name), error);
            if (error) throw Error(destination(name) + ": cannot write the file (" + error.message() + ")");
            moved.push_back(destination(name));
        }
    });
    return moved;
}

}  // namespace tavo::cli
