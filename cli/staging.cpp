#include "staging.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "record.h"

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

void writeFileAtomically(const std::string& path, const std::string& content) {
    fs::path target(path);
    fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(directory, error)) throw Error(path + ": the directory " + directory.string() + " does not exist");
    fs::path temporary = directory / ("." + target.filename().string() + ".tmp-" + uniqueSuffix());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            throw Error(path + ": cannot write the file");
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        throw Error(path + ": cannot write the file");
    }
}

Staging::Staging(const std::string& target) : target_(target) {
    std::error_code error;
    if (!fs::is_directory(target, error)) throw Error(target + ": no such directory");
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        fs::path candidate = fs::path(target) / (".tavo-staging-" + uniqueSuffix());
        if (fs::create_directory(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty()) throw Error(target + ": cannot write in this directory");
}

Staging::~Staging() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string Staging::file(const std::string& name) const { return joinPath(path_, name); }

std::vector<std::string> Staging::commit() {
    std::vector<std::string> moved;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path_)) {
        fs::path destination = fs::path(target_) / entry.path().filename();
        fs::rename(entry.path(), destination, error);
        if (error) throw Error(destination.string() + ": cannot write the file");
        moved.push_back(destination.string());
    }
    return moved;
}

}  // namespace tavo::cli
