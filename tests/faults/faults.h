// Fault injection for the exports that write files: outputs that cannot be
// written completely, output directories that are missing or read-only,
// inputs that are missing or unreadable, and a snapshot that shows that no
// input file was changed.
#ifndef TAVO_TESTS_FAULTS_FAULTS_H
#define TAVO_TESTS_FAULTS_FAULTS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "support/files.h"

namespace tavo::test {

// Permission bits do not bind a process that may override them (root, as
// CI runs). While this lives, the calling thread gives up that override,
// so that read-only directories and unreadable files fail it as they fail
// any other user; the permitted set is kept, and the override comes back.
class PermissionsBind {
public:
    PermissionsBind() {
#ifdef __linux__
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
#endif
    }
    ~PermissionsBind() {
#ifdef __linux__
        if (changed_) syscall(SYS_capset, &header_, saved_);
#endif
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    // Whether a file without write permission now refuses to be written.
    static bool hold() {
        TempDir dir;
        std::string path = dir.file("probe");
        writeText(path, "x");
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        PermissionsBind bind;
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) return true;
        std::fclose(file);
        return false;
    }

private:
#ifdef __linux__
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
#endif
    bool changed_ = false;
};

#define TAVO_REQUIRE_PERMISSIONS()                                                  \
    do {                                                                            \
        if (!::tavo::test::PermissionsBind::hold()) {                              \
            GTEST_SKIP() << "permission bits do not bind this process";             \
        }                                                                           \
    } while (0)

// A device that takes no bytes: every write to it fails for want of space.
inline bool haveFullDevice() { return std::filesystem::exists("/dev/full"); }

#define TAVO_REQUIRE_FULL_DEVICE()                                                  \
    do {                                                                            \
        if (!::tavo::test::haveFullDevice()) GTEST_SKIP() << "no /dev/full here";   \
    } while (0)

// Whether the file system has symbolic links (Wine's has none).
inline bool haveSymlinks() {
    static const bool have = [] {
        TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink(dir.file("target"), dir.file("link"), error);
        return !error;
    }();
    return have;
}

// Makes path a symbolic link to the full device, so that opening it
// succeeds and writing to it fails.
inline void linkToFullDevice(const std::string& path) {
    std::filesystem::create_symlink("/dev/full", path);
}

// Every regular file below a directory with its bytes, to compare before
// and after an export ran.
inline std::map<std::string, Bytes> snapshot(const std::filesystem::path& root) {
    std::map<std::string, Bytes> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && !it->is_symlink()) {
            files[it->path().string()] = readFile(it->path().string());
        }
    }
    return files;
}

// The names in a directory, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a directory read-only (or everything again) for its owner.
inline void setWritable(const std::filesystem::path& directory, bool writable) {
    using std::filesystem::perms;
    std::filesystem::permissions(directory, writable ? perms::owner_all : perms::owner_read | perms::owner_exec);
}

inline void setReadable(const std::filesystem::path& file, bool readable) {
    using std::filesystem::perms;
    std::filesystem::permissions(file, readable ? perms::owner_read | perms::owner_write : perms::none);
}

// One injected fault, as a row of a parameterised test.
struct Fault {
    const char* name;
    // Prepares the fault in the test's directory, after the inputs are made.
    std::function<void(const TempDir&)> inject;
    // Whether the fault relies on permission bits (see PermissionsBind).
    bool needsPermissions = false;
    // Whether the output directory must be empty afterwards.
    bool nothingWritten = false;
    // Whether the fault makes an output file a link to an input file.
    bool outputLinksInput = false;
    // Whether the fault needs a device that fails every write.
    bool needsFullDevice = false;
};

inline void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
inline std::string faultName(const testing::TestParamInfo<Fault>& info) { return info.param.name; }

// Skips a fault that this machine cannot inject.
#define TAVO_REQUIRE_FAULT(fault)                                                   \
    do {                                                                            \
        if ((fault).needsPermissions) TAVO_REQUIRE_PERMISSIONS();                   \
        if ((fault).outputLinksInput && !::tavo::test::haveSymlinks()) {            \
            GTEST_SKIP() << "no symbolic links here";                               \
        }                                                                           \
        if ((fault).needsFullDevice) TAVO_REQUIRE_FULL_DEVICE();                    \
    } while (0)

// Faults that every writing export meets the same way: the name of an
// output file in out/ and of an input file.
inline Fault outputOnFullDevice(const char* name, std::string file) {
    Fault fault{name, [file](const TempDir& d) { linkToFullDevice(d.file("out/" + file)); }};
    fault.needsFullDevice = true;
    return fault;
}
// output (a path in the test's directory) made a symbolic link to input.
inline Fault outputLinksTo(const char* name, std::string output, std::string input) {
    Fault fault{name, [output, input](const TempDir& d) {
                    std::filesystem::create_symlink(d.file(input), d.file(output));
                }};
    fault.outputLinksInput = true;
    return fault;
}
inline Fault outputDirectoryMissing() {
    return {"OutputDirectoryMissing", [](const TempDir& d) { std::filesystem::remove(d.path() / "out"); }, false,
            true};
}
inline Fault outputDirectoryReadOnly() {
    return {"OutputDirectoryReadOnly", [](const TempDir& d) { setWritable(d.path() / "out", false); }, true, true};
}
inline Fault inputMissing(const char* name, std::string file) {
    return {name, [file](const TempDir& d) { std::filesystem::remove(d.file(file)); }, false, true};
}
inline Fault inputUnreadable(const char* name, std::string file) {
    return {name, [file](const TempDir& d) { setReadable(d.file(file), false); }, true, true};
}
inline Fault inputIsADirectory(const char* name, std::string file) {
    return {name,
            [file](const TempDir& d) {
                std::filesystem::remove(d.file(file));
                std::filesystem::create_directory(d.file(file));
            },
            false, true};
}

}  // namespace tavo::test

#endif
