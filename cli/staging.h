// Writing outputs so that a failed run leaves nothing behind: files are
// made in a private folder beside their destination and moved into place
// only when everything succeeded.
#ifndef TAVO_CLI_STAGING_H
#define TAVO_CLI_STAGING_H

#include <string>
#include <vector>

namespace tavo::cli {

// Writes content to path by way of a temporary file in the same directory.
// Throws Error naming the file.
void writeFileAtomically(const std::string& path, const std::string& content);

// A fresh folder inside target (which must exist), removed with whatever
// is left in it when the object goes.
class Staging {
public:
    explicit Staging(const std::string& target);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;
    // Moves every file of the folder into target, replacing files of the
    // same names; returns the moved files' final paths.
    std::vector<std::string> commit();

private:
    std::string target_;
    std::string path_;
};

}  // namespace tavo::cli

#endif
