// What README's troubleshooting section shows, produced again: the sample
// bundle at <tmp>/Applications/Demo.app, started as README starts it, once
// without a runtime library and once with the sample one. Paths are shown
// from /Applications and addresses as 0x0; the source lines in the output are
// compared as they are, so that a change that moves them fails here until
// README shows the new ones.
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "E2eBundle.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::LauncherE2E;
using testing_support::readFile;
using testing_support::splitLines;

namespace {

const char* const shownExe = "/Applications/Demo.app/Contents/MacOS/Demo";

// The indented blocks of README's section that begins with heading, each
// without its indentation, in their order.
std::vector<std::vector<std::string>> blocksOfSection(const std::string& heading) {
    const std::vector<std::string> lines = splitLines(readFile(README_PATH));
    std::vector<std::vector<std::string>> blocks;
    bool inSection = false;
    bool inBlock = false;
    size_t indent = 0;
    for (const std::string& line : lines) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == heading;
            inBlock = false;
            continue;
        }
        if (!inSection) {
            continue;
        }
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) {
            inBlock = false;
            continue;
        }
        // A block is indented past the text around it: four blanks at the
        // top, seven inside a numbered step.
        if (!inBlock && text >= 4) {
            blocks.emplace_back();
            indent = text;
            inBlock = true;
        } else if (inBlock && text < indent) {
            inBlock = false;
        }
        if (inBlock) {
            blocks.back().push_back(line.substr(indent));
        }
    }
    return blocks;
}

// text with the bundle's real place shown as /Applications and every address
// as 0x0.
std::string shown(std::string text, const std::string& applications) {
    for (size_t at = text.find(applications); at != std::string::npos;
         at = text.find(applications, at)) {
        text.replace(at, applications.size(), "/Applications");
    }
    static const std::regex address("0x[0-9a-f]+");
    return std::regex_replace(text, address, "0x0");
}

std::vector<std::string> shownLines(const std::string& text, const std::string& applications) {
    return splitLines(shown(text, applications));
}

class Readme : public LauncherE2E {
protected:
    // The sample bundle as the build assembled it, copied to
    // <tmp>/Applications/Demo.app; with or without its runtime library.
    void placeSampleBundle(bool withRuntime) const {
        const std::string root = tmp / "Applications/Demo.app";
        fs::remove_all(root);
        fs::create_directories(tmp / "Applications");
        fs::copy(DEMO_BUNDLE, root, fs::copy_options::recursive);
        if (!withRuntime) {
            fs::remove(root + "/Contents/runtime/Contents/Home/lib/libyln.dylib");
        }
    }

    Launch startShown(const char* debug) const {
        return start({tmp / "Applications/Demo.app/Contents/MacOS/Demo"},
                     {{"QUORVANE_DEBUG", debug ? std::optional<std::string>(debug) : std::nullopt},
                      {"YLN_FIXTURE_RECORD", std::nullopt},
                      {"YLN_FIXTURE_ENV", std::nullopt}});
    }

    const std::string applications = tmp / "Applications";
};

}  // namespace

TEST_F(Readme, TroubleshootingShowsWhatTheLauncherPrints) {
    const std::vector<std::vector<std::string>> blocks =
        blocksOfSection("## Troubleshooting: an app that does not start");
    // The alert, the three steps' outputs and the two searches of the system log.
    ASSERT_EQ(blocks.size(), 6u);

    placeSampleBundle(false);
    const Launch failed = startShown(nullptr);
    std::vector<std::string> transcript = {std::string("$ ") + shownExe};
    for (const std::string& line : shownLines(failed.result.err, applications)) {
        transcript.push_back(line);
    }
    transcript.push_back("$ echo $?");
    transcript.push_back(std::to_string(failed.result.exitStatus));
    EXPECT_EQ(blocks[1], transcript);

    // The failure line of the alert is the same line, wrapped.
    ASSERT_EQ(transcript.size(), 4u);
    std::string alertText;
    for (const std::string& line : blocks[0]) {
        const size_t start = line.find("│         ");
        if (start == std::string::npos || line.find("More in Console") != std::string::npos ||
            line.find("[ OK ]") != std::string::npos) {
            continue;
        }
        std::string text = line.substr(start + std::string("│         ").size());
        text = text.substr(0, text.find_last_not_of(" │") + 1);
        if (!text.empty()) {
            alertText += (alertText.empty() ? "" : " ") + text;
        }
    }
    EXPECT_EQ(alertText, transcript[1]);

    const Launch traced = startShown("true");
    std::vector<std::string> tracedTranscript = {std::string("$ QUORVANE_DEBUG=true ") + shownExe};
    for (const std::string& line : shownLines(traced.result.err, applications)) {
        tracedTranscript.push_back(line);
    }
    std::vector<std::string> tracedShown;
    for (const std::string& line : blocks[2]) {
        tracedShown.push_back(shown(line, applications));
    }
    EXPECT_EQ(tracedShown, tracedTranscript);

    // With the sample runtime: the lines README shows, in order, "..." standing
    // for any lines between.
    placeSampleBundle(true);
    const Launch started = startShown("true");
    EXPECT_EQ(started.result.exitStatus, 0) << started.result.err;
    const std::vector<std::string> lines = shownLines(started.result.err, applications);
    size_t at = 0;
    bool skip = false;
    for (const std::string& expected : blocks[3]) {
        if (expected == "...") {
            skip = true;
            continue;
        }
        const auto found =
            std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), expected);
        ASSERT_NE(found, lines.end()) << expected << "\nin\n" << started.result.err;
        const size_t index = static_cast<size_t>(found - lines.begin());
        if (!skip && at > 0) {
            EXPECT_EQ(index, at) << expected << " does not follow the line before";
        }
        at = index + 1;
        skip = false;
    }

    // The journal's line is the record the failure sent: under the app's
    // name with the process id, the failure line as its message.
    ASSERT_EQ(blocks[5].size(), 2u);
    EXPECT_EQ(blocks[5][0], "$ journalctl -t Demo");
    std::smatch record;
    ASSERT_TRUE(std::regex_match(blocks[5][1], record,
                                 std::regex(R"([A-Z][a-z]{2} [ 0-9]\d [\d:]{8} \S+ )"
                                            R"(([^\[ ]+)\[\d+\]: (.*))")))
        << blocks[5][1];
    EXPECT_EQ(record[2].str(), transcript[1]);
    std::map<std::string, testing_support::SyslogCall> calls;
    for (const testing_support::SyslogCall& call : failed.systemLog) {
        EXPECT_TRUE(calls.emplace(call.function, call).second || call.function == "setlogmask")
            << call.function << " more than once";
    }
    EXPECT_EQ(calls["openlog"].arguments["ident"], record[1].str());
    EXPECT_EQ(calls["openlog"].arguments["option"], std::to_string(LOG_PID));
    EXPECT_EQ(shown(calls["syslog"].arguments["message"].value_or(""), applications),
              record[2].str());
}
