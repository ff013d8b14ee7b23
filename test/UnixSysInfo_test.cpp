#include "SysInfo.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "ErrorHandling.h"

namespace {

// Names that nothing else in the test process uses.
const char* const unsetName = "APPLAUNCHER_SYSINFO_TEST_UNSET";
const char* const emptyName = "APPLAUNCHER_SYSINFO_TEST_EMPTY";
const char* const setName = "APPLAUNCHER_SYSINFO_TEST_SET";

class EnvVariable : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(unsetenv(unsetName), 0);
        ASSERT_EQ(setenv(emptyName, "", 1), 0);
        ASSERT_EQ(setenv(setName, " a=b:\"c\" ", 1), 0);
    }
    void TearDown() override {
        unsetenv(emptyName);
        unsetenv(setName);
    }
};

}  // namespace

TEST_F(EnvVariable, ThrowingFormNeedsTheVariableSet) {
    EXPECT_EQ(SysInfo::getEnvVariable(setName), " a=b:\"c\" ");
    EXPECT_EQ(SysInfo::getEnvVariable(emptyName), "");
    try {
        SysInfo::getEnvVariable(unsetName);
        FAIL() << "no exception for an unset variable";
    } catch (const QvErrorBase& e) {
        EXPECT_STREQ(e.rawMessage(),
                     "getenv(APPLAUNCHER_SYSINFO_TEST_UNSET) failed. Variable not set");
        const std::string what = dynamic_cast<const std::runtime_error&>(e).what();
        EXPECT_NE(what.find(") at getEnvVariable(): getenv("), std::string::npos) << what;
    }
}

TEST_F(EnvVariable, NonThrowingFormFallsBackToTheDefaultOnlyWhenUnset) {
    static const struct {
        const char* name;
        const char* defValue;
        const char* expected;
    } cases[] = {
        {unsetName, "fallback", "fallback"},
        {unsetName, "", ""},
        {emptyName, "fallback", ""},
        {setName, "fallback", " a=b:\"c\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " default \"" + c.defValue + "\"");
        EXPECT_EQ(SysInfo::getEnvVariable(std::nothrow, c.name, c.defValue), c.expected);
    }
}
