// Test games written with the project's own writer into a temporary folder, and loaded the way
// korvel loads its initial game file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "twvm/Errors.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw::test {

inline std::string TempGamePath(const std::string& name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/korvel_wadr_" + std::to_string(getpid()) + "_" + name +
           ".wad";
}

// Writes a game whose chunks `body` writes, between the FORM header and the string table.
inline std::string WriteGame(const std::string& name, const std::function<void(WAD&)>& body) {
    const std::string path = TempGamePath(name);
    WAD wad(path);
    body(wad);
    EXPECT_TRUE(wad.Finish()) << wad.ErrorText();
    return path;
}

struct LoadOutcome {
    bool ok = false;
    std::string output;  // what the load printed, after its "Loading WAD" line
};

inline LoadOutcome LoadGame(const std::string& path) {
    LoadOutcome outcome;
    testing::internal::CaptureStdout();
    try {
        outcome.ok = LoadWad(path.c_str());
    } catch (const ScriptException&) {
        testing::internal::GetCapturedStdout();
        std::remove(path.c_str());
        throw;
    }
    outcome.output = testing::internal::GetCapturedStdout();
    const std::string first = "Loading WAD: " + path + "\n";
    EXPECT_EQ(outcome.output.compare(0, first.size(), first), 0) << outcome.output;
    outcome.output.erase(0, first.size());
    std::remove(path.c_str());
    return outcome;
}

}  // namespace tw::test
