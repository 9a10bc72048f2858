// A save area and a bundle in a fresh temporary folder for the file built-in tests:
// LOCALAPPDATA=T, project "proj" (the save area T/proj), assets T/assets. Handles, searches and the
// sandbox switch are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/LoadSave.h"
#include "fileio/FileModule.h"
#include "fileio/FileOperations.h"

namespace tw::filetest {

namespace fs = std::filesystem;

// The folders and settings live in process-wide state (an environment variable and LoadSave's
// static members), so tests on this fixture must not run at the same time in one process.
class FileArea : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X characters, so it needs a string it may change.
        std::string pattern = (fs::temp_directory_path() / "korvel-fileio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "assets");
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag keeps an unset variable apart from an empty one, so TearDown can unset it again.
        const char* old = std::getenv("LOCALAPPDATA");
        hadLocalAppData = old != nullptr;
        if (old) savedLocalAppData = old;
        setenv("LOCALAPPDATA", root.c_str(), 1);
        savedProject = LoadSave::GameProjectName;
        savedAssets = LoadSave::AssetsDirectory;
        LoadSave::GameProjectName = "proj";
        LoadSave::SavePrePend.clear();
        LoadSave::AssetsDirectory = (root / "assets").string() + "/";
        save = root / "proj";
        assets = root / "assets";
    }
    void TearDown() override {
        // Open handles and a running search are dropped first, before the folder they may refer to
        // is removed.
        ResetFileHandles();
        FileFindClose();
        LoadSave_SandboxOff = false;
        LoadSave::GameProjectName = savedProject;
        LoadSave::AssetsDirectory = savedAssets;
        LoadSave::SavePrePend.clear();
        if (hadLocalAppData) setenv("LOCALAPPDATA", savedLocalAppData.c_str(), 1);
        else unsetenv("LOCALAPPDATA");
        fs::remove_all(root);
    }

    // Missing parent folders are made, and binary mode writes the bytes unchanged.
    static void Put(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // The marker keeps a missing file distinct from an empty one in comparisons.
        if (!in) return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void PutSave(const std::string& name, const std::string& content) { Put(save / name, content); }
    void PutBundle(const std::string& name, const std::string& content) { Put(assets / name, content); }
    std::string Saved(const std::string& name) { return Read(save / name); }

    fs::path root, save, assets;
    std::string savedLocalAppData, savedProject, savedAssets;
    bool hadLocalAppData = false;
};

}  // namespace tw::filetest
