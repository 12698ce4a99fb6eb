// Running kivo in the tests: as a process (exit status and both output
// streams) or as a function (same command line, in this test program).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kivo::test {

struct KivoRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The built kivo program with these arguments.
KivoRun runProcess(const std::vector<std::string> &args);
// Another program (found on PATH when the name has no slash) with these arguments.
KivoRun runProgram(const std::string &program, const std::vector<std::string> &args);
// The same command line through runKivo in this process.
KivoRun runInProcess(const std::vector<std::string> &args);

// Empty when text is well-formed XML, else the parser's complaint.
std::string xmlProblem(const std::string &text);
// The elements of an XML document in document order, with their attributes
// and the text directly inside them.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};
std::vector<XmlElement> xmlElements(const std::string &text);
std::string readFile(const std::string &path);
// A fresh empty folder under the system's temporary folder.
std::string freshFolder(const std::string &name);

}  // namespace kivo::test
