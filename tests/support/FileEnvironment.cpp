/*
 * Keeps the executable's test environments in one list and runs the selected ones around its
 * tests. The first addition registers a single dispatcher with GoogleTest. Selecting only changes
 * flags in the list, so it has to happen before the dispatcher's SetUp walks it.
 */
#include "FileEnvironment.h"

#include <memory>

namespace twtest {

namespace {

struct FileEnvironmentEntry {
    const char* file;  // null: every run
    std::unique_ptr<::testing::Environment> environment;
    bool selected = true;
    bool setUp = false;
};

// Filled during static initialisation, whose order between files is unspecified: a function-local
// list is made on first use.
std::vector<FileEnvironmentEntry>& FileEnvironmentEntries() {
    static std::vector<FileEnvironmentEntry> entries;
    return entries;
}

// The one environment GoogleTest knows of: it sets up the selected ones, those of every run first.
class FileEnvironments : public ::testing::Environment {
public:
    void SetUp() override {
        for (bool shared : {true, false}) {
            for (FileEnvironmentEntry& entry : FileEnvironmentEntries()) {
                if ((entry.file == nullptr) != shared || !entry.selected) continue;
                // Noted before its SetUp runs, so an environment that fails there is still torn
                // down. These are pointers into the list, which must not grow from here on.
                order_.push_back(&entry);
                entry.environment->SetUp();
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    void TearDown() override {
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->environment->TearDown();
        order_.clear();
    }

private:
    std::vector<FileEnvironmentEntry*> order_;
};

}  // namespace

::testing::Environment* AddFileEnvironment(const char* file, ::testing::Environment* environment) {
    // Static, so only the first call registers a dispatcher; GoogleTest owns and deletes it.
    [[maybe_unused]] static ::testing::Environment* const dispatcher =
        ::testing::AddGlobalTestEnvironment(new FileEnvironments);
    FileEnvironmentEntries().push_back({file, std::unique_ptr<::testing::Environment>(environment)});
    return environment;
}

void SelectEnvironmentFiles(const std::vector<std::string>& sources) {
    for (FileEnvironmentEntry& entry : FileEnvironmentEntries()) {
        if (entry.file == nullptr) continue;
        entry.selected = false;
        for (const std::string& source : sources) entry.selected = entry.selected || IsSourceFile(entry.file, source);
    }
}

bool IsSourceFile(const std::string& file, const std::string& source) {
    if (file.size() < source.size() || file.compare(file.size() - source.size(), source.size(), source) != 0)
        return false;
    // A matching end is not enough: "a/MyDraw.cpp" ends in "Draw.cpp", but 'y' stands before it,
    // not '/'. Equal sizes are tested first because there is no character before.
    return file.size() == source.size() || file[file.size() - source.size() - 1] == '/';
}

}  // namespace twtest
