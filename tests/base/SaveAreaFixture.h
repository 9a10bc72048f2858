/*
 * Gives each test its own save and asset folders by pointing LOCALAPPDATA and the static LoadSave
 * paths at a fresh temporary directory. SetUp keeps the former values of the variable, project
 * name and asset path; TearDown puts them back and deletes the directory. As this state belongs to
 * the whole process, such tests can't run side by side in one process.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/LoadSave.h"

namespace tw::testing {

namespace fs = std::filesystem;

// A save area and a bundle in a fresh temporary folder: LOCALAPPDATA=T, project "proj",
// assets T/assets.
class SaveAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "korvel-savearea-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "proj");
        fs::create_directories(root / "assets");
        const char* old = std::getenv("LOCALAPPDATA");
        if (old) savedLocalAppData = old;
        // Tells an unset variable from an empty one, so that TearDown can unset it again.
        hadLocalAppData = old != nullptr;
        setenv("LOCALAPPDATA", root.c_str(), 1);
        savedProject = LoadSave::GameProjectName;
        savedAssets = LoadSave::AssetsDirectory;
        LoadSave::GameProjectName = "proj";
        LoadSave::SavePrePend.clear();
        LoadSave::AssetsDirectory = (root / "assets").string() + "/";
    }
    void TearDown() override {
        LoadSave::GameProjectName = savedProject;
        LoadSave::AssetsDirectory = savedAssets;
        LoadSave::SavePrePend.clear();
        if (hadLocalAppData) setenv("LOCALAPPDATA", savedLocalAppData.c_str(), 1);
        else unsetenv("LOCALAPPDATA");
        fs::remove_all(root);
    }

    void PutSave(const std::string& name, const std::string& content) { Put(root / "proj" / name, content); }
    void PutBundle(const std::string& name, const std::string& content) { Put(root / "assets" / name, content); }
    std::string Saved(const std::string& name) {
        std::ifstream in(root / "proj" / name, std::ios::binary);
        // Distinguishes an absent save from an empty one.
        if (!in) return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const fs::path& path, const std::string& content) {
        // Replaces existing content; the parent folder must already exist.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }

    fs::path root;
    std::string savedLocalAppData, savedProject, savedAssets;
    bool hadLocalAppData = false;
};

}  // namespace tw::testing
