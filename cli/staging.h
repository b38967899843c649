// Writing outputs so that a failed or interrupted run leaves nothing
// behind and never replaces an input: files are made in a private folder
// beside their destination and moved into place only when everything
// succeeded.
#ifndef TAVO_CLI_STAGING_H
#define TAVO_CLI_STAGING_H

#include <string>
#include <vector>

#include "interrupt.h"

namespace tavo::cli {

// Writes content to path by way of a temporary file in the same directory;
// the path "-" is standard output. Throws Error naming the file, also when
// path is the same file as one of inputs.
void writeOutputFile(const std::string& path, const std::string& content, const std::vector<std::string>& inputs);

// A fresh folder inside target (which must exist), removed with whatever
// is left in it when the object goes or the program is interrupted.
class Staging {
public:
    explicit Staging(const std::string& target);
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const;
    // The final path of a staged file name.
    std::string destination(const std::string& name) const;
    // Moves every file of the folder into target, replacing files of the
    // same names, after checking that none of them is one of inputs;
    // returns the moved files' final paths.
    std::vector<std::string> commit(const std::vector<std::string>& inputs);

private:
    std::string target_;
    StagedPath folder_;
};

}  // namespace tavo::cli

#endif
