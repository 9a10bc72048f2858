// wadtool building a generated project of 32 scripts, which it compiles in one kelc run, against
// the way it once compiled them: one kelc process per script, one after another, then the game
// written from the compiled programs. Both ways must make the same game file. The project should
// build in under 3 s (one process per script took 26 s).
// Usage: wadtool_scripts [repetitions] [--no-serial]; --no-serial leaves out the slow way (about
// 0.8 s a script). Exits 1 when the median build takes 3 s or more, or a check fails.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScripts = 32;
constexpr double kTargetSeconds = 3.0;

// A script of ordinary game code (a class, loops, closures, a switch, templates, destructuring,
// try/catch), about 40 lines; every "@" becomes the script's number so that no two are alike.
const char* const kScriptTemplate = R"(// Generated script @.
class Mover@ {
  constructor(x, y) { this.x = x; this.y = y; this.speed = @ + 1; this.trail = []; }
  step(dt) {
    this.x += Math.cos(this.speed) * dt;
    this.y += Math.sin(this.speed) * dt;
    this.trail.push({ x: this.x, y: this.y });
    if (this.trail.length > 8) this.trail.shift();
  }
  get distance() { return Math.sqrt(this.x * this.x + this.y * this.y); }
}

function classify@(n) {
  switch (n % 4) {
    case 0: return "idle";
    case 1: return "walk";
    case 2: return "run";
    default: return "jump";
  }
}

function scr_@(count) {
  const movers = [];
  for (let k = 0; k < count; k++) movers.push(new Mover@(k, -k));
  let total = 0;
  for (const m of movers) {
    m.step(0.5);
    total += m.distance;
  }
  const names = movers.map((m, k) => `${classify@(k)}:${Math.round(m.x)}`);
  const counts = {};
  for (const n of names) {
    const state = n.split(":")[0];
    counts[state] = (counts[state] ?? 0) + 1;
  }
  const [first, ...rest] = names;
  try {
    if (rest.length > 100) throw new RangeError("too many");
  } catch (e) {
    show_debug_message(e.message);
  }
  return { total, first, counts, script: @ };
}
)";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with its arguments (no shell); returns its wall time, or -1 when it could not
// run or did not exit with 0.
double RunTimed(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    const double seconds = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Writes the scripts and two descriptions into `folder`: project.json names the .js files,
// compiled.json the programs that one kelc run per script leaves in compiled/.
void WriteProject(const fs::path& folder) {
    std::string scripts, programs;
    for (int i = 0; i < kScripts; ++i) {
        const std::string name = "scr_" + std::to_string(i);
        std::string text = kScriptTemplate;
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, std::to_string(i));
        WriteText(folder / (name + ".js"), text);
        const char* sep = i ? ",\n    " : "";
        scripts.append(sep).append("{\"name\": \"").append(name).append("\", \"file\": \"").append(name).append(".js\"}");
        programs.append(sep).append("{\"name\": \"").append(name).append("\", \"file\": \"compiled/");
        programs.append(name).append(".twir\"}");
    }
    const std::string head = "{\n  \"project\": {\"name\": \"Scripts\"},\n  \"scripts\": [\n    ";
    const std::string rest = R"(],
  "objects": [{"name": "obj_mover", "events": [{"type": "Create", "script": "scr_0"}]}],
  "rooms": [{"name": "rm_start", "instances": [{"object": "obj_mover"}]}]
}
)";
    WriteText(folder / "project.json", head + scripts + rest);
    WriteText(folder / "compiled.json", head + programs + rest);
    fs::create_directory(folder / "compiled");
}

struct Stats {
    double best;
    double median;
};

Stats Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5;
    bool serial = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-serial") == 0)
            serial = false;
        else
            repetitions = std::max(1, std::atoi(argv[i]));
    }
    std::string pattern = (fs::temp_directory_path() / "wadtool-scripts-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("wadtool_scripts: mkdtemp");
        return 2;
    }
    const fs::path folder = pattern;
    WriteProject(folder);
    const std::vector<std::string> tool = {WADTOOL, "--node", NODE, "--kelc", KELC, "--flatc", FLATC};
    auto build = [&](const char* description, const char* game) {
        std::vector<std::string> args = tool;
        args.insert(args.begin() + 1, {(folder / description).string(), "-o", (folder / game).string()});
        return RunTimed(args);
    };

    bool ok = true;
    std::vector<double> oneRun;
    for (int r = 0; r < repetitions && ok; ++r) {
        const double t = build("project.json", "one-run.wad");
        if (t < 0) ok = false;
        oneRun.push_back(t);
    }
    if (!ok) std::fprintf(stderr, "wadtool_scripts: wadtool failed\n");

    double perScript = 0, writeOnly = 0;
    if (ok && serial) {
        for (int i = 0; i < kScripts && ok; ++i) {
            const std::string stem = "scr_" + std::to_string(i);
            const double t = RunTimed({NODE, KELC, (folder / (stem + ".js")).string(), "-o",
                                       (folder / "compiled" / (stem + ".twir")).string(), "--flatc", FLATC});
            if (t < 0) ok = false;
            perScript += t;
        }
        writeOnly = ok ? build("compiled.json", "per-script.wad") : -1;
        if (writeOnly < 0) ok = false;
        if (!ok) std::fprintf(stderr, "wadtool_scripts: the per-script build failed\n");
        if (ok && ReadBytes(folder / "one-run.wad") != ReadBytes(folder / "per-script.wad")) {
            std::fprintf(stderr, "wadtool_scripts: the two ways made different game files\n");
            ok = false;
        }
    }
    if (!ok) {
        // The project stays for a look at what failed.
        std::fprintf(stderr, "wadtool_scripts: the project is in %s\n", folder.c_str());
        return 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    const Stats s = Summarise(oneRun);
    std::printf("%-44s %9s %9s\n", "wadtool, 32 generated scripts", "best", "median");
    std::printf("%-44s %7.2f s %7.2f s (target under %.0f s)\n", "all scripts in one kelc run", s.best, s.median,
                kTargetSeconds);
    if (serial) {
        std::printf("%-44s %7.2f s           (one run)\n", "one kelc run per script, then the game", perScript + writeOnly);
        std::printf("%-44s %7.2f s\n", "  of which writing the game", writeOnly);
        std::printf("%-44s %8.1fx\n", "per-script time / median one-run time", (perScript + writeOnly) / s.median);
    }
    return s.median < kTargetSeconds ? 0 : 1;
}
