// tavo: a command-line host for the tavo library. It reads, measures,
// stress-tests, converts and plots records through the library's boundary
// (include/tavo.h) and nothing else of it.
#include <cstdio>
#include <exception>
#include <new>

#include "commands.h"
#include "record.h"

int main(int argc, char** argv) {
    CLI::App app{"tavo: read, measure, stress-test, convert and plot physiological signal records.\n"
                 "REC names a record by its header file (dir/name or dir/name.hea)."};
    app.require_subcommand(1);
    // One option syntax everywhere: on Windows an argument that begins
    // with '/' would otherwise be taken for an option, not a path.
    app.allow_windows_style_options(false);
    app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
    tavo::cli::addHeaderCommand(app);
    tavo::cli::addSamplesCommand(app);
    tavo::cli::addAnnotationsCommand(app);
    tavo::cli::addAmplitudeCommand(app);
    tavo::cli::addNstCommand(app);
    tavo::cli::addConvertCommand(app);
    tavo::cli::addPlotCommand(app);
    tavo::cli::addDemoCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const tavo::cli::Error& e) {
        std::fprintf(stderr, "tavo: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tavo: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
