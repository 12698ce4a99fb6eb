/*
 * Runs command lines for the tests and takes their results apart. A command either becomes a child
 * process, whose two output streams go to files in a fresh folder and are read back after it ends,
 * or a plain function call that writes to string streams; both ways fill the same result. The XML
 * helpers feed a whole document to Expat in one piece, one for its verdict and one to collect the
 * elements.
 */
#include "tool_support.h"

#include <expat.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"

// POSIX leaves this declaration to the program; the child is given the same environment.
extern char **environ;

namespace kivo::test {

KivoRun runProcess(const std::vector<std::string> &args) { return runProgram(KIVO_TOOL_PATH, args); }

KivoRun runProgram(const std::string &program, const std::vector<std::string> &args) {
    const std::string dir = freshFolder("run");
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files and not pipes: a pipe could fill up and block the child while this process sits in
    // waitpid.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into words, so words must not change from here until the spawn.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    KivoRun run;
    // Returns 0 on success. If the program cannot be started, status keeps its initial -1.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention for a child ended by a signal: signal 9 gives 137.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::filesystem::remove_all(dir);
    return run;
}

KivoRun runInProcess(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    KivoRun run;
    run.status = kivo::tool::runKivo(args, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string xmlProblem(const std::string &text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    std::string problem;
    // The final 1 marks the end of the input, so elements left open are reported as errors too.
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
        problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return problem;
}

std::vector<XmlElement> xmlElements(const std::string &text) {
    struct State {
        std::vector<XmlElement> elements;
        // The elements not yet closed, innermost last. Indexes and not pointers, because elements
        // may move its contents as it grows.
        std::vector<size_t> open;
    } state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **attributes) {
            auto *s = static_cast<State *>(data);
            XmlElement e{name, {}, {}};
            // Expat passes names and values in turns, ended by a null.
            for (size_t i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
            s->open.push_back(s->elements.size());
            s->elements.push_back(std::move(e));
        },
        [](void *data, const XML_Char *) { static_cast<State *>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *chars, int length) {
        auto *s = static_cast<State *>(data);
        // Expat may deliver one text in several pieces, so they are appended to the innermost open
        // element.
        if (!s->open.empty()) s->elements[s->open.back()].text.append(chars, static_cast<size_t>(length));
    });
    XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    return state.elements;
}

std::string readFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string freshFolder(const std::string &name) {
    static int made = 0;
    // The process number keeps parallel test programs apart, the counter the calls within one.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kivo-test-" + name + "-" + std::to_string(getpid()) + "-" +
                                       std::to_string(++made));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace kivo::test
