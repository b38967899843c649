// tavo: a command-line host for the tavo library. It reads, measures,
// stress-tests, converts and plots records through the library's boundary
// (include/tavo.h) and nothing else of it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "commands.h"
#include "interrupt.h"
#include "report.h"
#include "tavo.h"

namespace {

using tavo::cli::quote;
using tavo::cli::UsageError;

const char* const kExitStatus =
    "Exit status: 0 when the job was done; 1 when it could not be done (the message on standard error\n"
    "names the file and the problem); 2 when the command line is wrong. Warnings on standard error say\n"
    "where the data falls short; the exit status is then 1 when the data asked for is not there.\n"
    "An interrupted run (SIGINT, SIGTERM, SIGHUP) removes its unfinished outputs and exits with 128 + the\n"
    "signal's number.\n";
const char* const kSubcommandExitStatus =
    "Exit status: 0 done, 1 the job could not be done, 2 the command line is wrong (tavo --help tells more).\n";

std::string subcommandNames(const CLI::App& app) {
    std::string names;
    // The empty filter asks for all registered subcommands; without an argument the call would
    // return only those already parsed.
    for (const CLI::App* sub : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// The subcommands named on the command line ("tavo convert aha"), as
// text and as the last of them; throws UsageError for a name that is no
// subcommand.
struct CommandPath {
    // Grows by one word per subcommand found and begins the usage messages, so the hint names the
    // right help page.
    std::string text = "tavo";
    CLI::App* app = nullptr;
};

// Runs before the real parse so that an unknown name is reported together with the valid ones. The
// path is updated in place and keeps its progress when this throws: "tavo convert xyz", if xyz is
// unknown there, leaves "tavo convert" for the message.
void findCommand(CommandPath& path, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::vector<CLI::App*> subs = path.app->get_subcommands({});
        // A command without subcommands ends the walk, so its first argument, such as a record
        // name, is not mistaken for a command. An option ends it too.
        if (subs.empty() || arg.empty() || arg[0] == '-') break;
        CLI::App* next = nullptr;
        for (CLI::App* sub : subs) {
            if (sub->get_name() == arg) next = sub;
        }
        if (next == nullptr) {
            throw UsageError(quote(arg) + " is not a command (the commands are " + subcommandNames(*path.app) + ")");
        }
        path.app = next;
        path.text += " " + arg;
    }
}

int usage(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", path.c_str(), message.c_str(),
                 path.c_str());
    return tavo::cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because a thread inherits the signal mask of the one that creates it: threads
    // started later then have these signals blocked as well.
    tavo::cli::installInterruptCleanup();
    CLI::App app{"tavo: read, measure, stress-test, convert and plot physiological signal records.\n"
                 "REC names a record by its header file (dir/name or dir/name.hea)."};
    app.require_subcommand(1);
    // One option syntax everywhere: on Windows an argument that begins
    // with '/' would otherwise be taken for an option, not a path.
    app.allow_windows_style_options(false);
    app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
    app.set_version_flag("--version", std::string("tavo ") + TAVO_VERSION_STRING);
    app.footer(kExitStatus);
    // The commands have to be registered before the next loop can give them footers and before
    // findCommand can look them up.
    for (const tavo::cli::Command& command : tavo::cli::commandTable()) command.add(app);
    for (CLI::App* sub : app.get_subcommands({})) sub->footer(kSubcommandExitStatus);

    CommandPath path;
    // findCommand dereferences this pointer on its first step, so it must be set beforehand.
    path.app = &app;
    try {
        findCommand(path, argc, argv);
        // Parsing also runs the chosen command's callback, so errors from the work itself arrive
        // at the handlers below, not just errors in the command line.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser reports a request for help or the version as an exception with exit code 0;
        // app.exit prints the text.
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::string message = e.what();
        if (message.find("subcommand") != std::string::npos) {
            // path.app is the deepest command reached, so the list holds the names that could come
            // next.
            message = "a command is required (one of " + subcommandNames(*path.app) + ")";
        }
        return usage(path.text, message);
    } catch (const UsageError& e) {
        return usage(path.text, e.what());
    } catch (const tavo::cli::Error& e) {
        std::fprintf(stderr, "tavo: %s\n", e.what());
        return tavo::cli::kExitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tavo: out of memory\n");
        return tavo::cli::kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo: %s\n", e.what());
        return tavo::cli::kExitFailure;
    }
    // Output is buffered, so a full disk may show only at this flush; ferror catches a write that
    // failed earlier. Either one turns a finished job into status 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tavo: standard output: cannot write: %s\n", std::strerror(errno));
        return tavo::cli::kExitFailure;
    }
    return 0;
}
