// Outputs in the making, removed when the program is interrupted. After
// installInterruptCleanup, SIGINT, SIGTERM and SIGHUP end the program with
// the status 128 + the signal's number (130, 143, 129) once every staged
// path has been removed, so that no half-made output and no hidden staging
// folder stays behind.
#ifndef TAVO_CLI_INTERRUPT_H
#define TAVO_CLI_INTERRUPT_H

#include <functional>
#include <string>

namespace tavo::cli {

void installInterruptCleanup();

// A file or folder being made: removed, with whatever it holds, when the
// program is interrupted or when the object goes, unless kept.
class StagedPath {
public:
    StagedPath() = default;
    // Registers path before the caller creates it.
    explicit StagedPath(const std::string& path);
    ~StagedPath();
    StagedPath(const StagedPath&) = delete;
    StagedPath& operator=(const StagedPath&) = delete;

    void reset(const std::string& path);
    const std::string& path() const { return path_; }
    // The path stays: it is no longer removed on interrupt or by the object.
    void keep();

private:
    void remove();
    std::string path_;
};

// Runs work with interrupts held off: an interrupt that arrives meanwhile
// is acted on when work returns. Finished outputs are moved into place
// this way, all of them or none.
void withoutInterrupt(const std::function<void()>& work);

}  // namespace tavo::cli

#endif
