#ifndef APPLAUNCHER_YLN_FIXTURE_RECORD_H
#define APPLAUNCHER_YLN_FIXTURE_RECORD_H

#include <map>
#include <optional>
#include <string>
#include <vector>

// The record that the stand-in runtime library (test/fixtures/YlnFixture.c)
// appends to $YLN_FIXTURE_RECORD, one block per YLN_Launch call:
//
//   call
//   argc=<N>
//   argv[<i>]=<value>        each element before the first null one
//   argv[<i>] null           the first null element: i == N for a proper vector
//   fixed=<the 12 arguments after argv, comma-separated; strings escaped with
//          ',' as \x2c, a null string as \0>
//   env <NAME>=<value>       each name of $YLN_FIXTURE_ENV that is set,
//   unset <NAME>             and each that is not, in the list's order
//   sigpipe=<how>,<mask>,<pending>  SIGPIPE as the call found it: default,
//                            ignored or handled; blocked or unblocked in the
//                            calling thread; pending or none
//   reenter                  only when this call enters main a second time
//   end
//
// After the blocks written during a second entry of main, the reentering call
// adds "reentry-status=<what main returned>" or "reentry-error=<text>".
// Values escape '\' as \\, LF as \n, CR as \r and other control bytes as \xHH.
namespace testing_support {

struct FixtureCall {
    int argc = -1;
    std::vector<std::string> argv;  // the elements before the first null one
    bool argvTerminated = false;    // argv[argc] was that first null
    std::string fixed;              // as recorded, escapes kept
    std::map<std::string, std::optional<std::string>> env;  // nullopt: unset
    std::string pipeSignal;                                 // the sigpipe line's value
    bool reentered = false;
    std::optional<int> reentryStatus;
    std::optional<std::string> reentryError;
};

// fixed as the launcher must pass it: 0 four times, "" twice, "yeln" twice,
// 0 four times.
extern const char* const launcherFixedArgs;

// The calls recorded in path, in their order; none when the file does not
// exist. Throws std::runtime_error naming the line for a malformed record.
std::vector<FixtureCall> readFixtureCalls(const std::string& path);

// text with the escapes of the fixtures' records (test/fixtures/RecordText.h)
// undone into value; false for an escape that is none of them.
bool unescapeRecordText(const std::string& text, std::string& value);

}  // namespace testing_support

#endif
