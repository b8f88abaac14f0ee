// A whole scripted installation (both phases, 615-cylinder card, pc-3.30)
// beside the host tools making the same end state: mkfs.fat on the
// partition, then mcopy of the same files. Wall time and peak memory of each
// process, printed side by side; and the same installation with the native
// stand-ins of the kit's programs (new --kit native) in place of the real
// DOS programs the card carries.
// Usage: slotdisk_install_bench [path/to/slotdisk]
// Targets: under 0.5 s, within 5x of the host tools, under 64 MiB; the real
// programs within 2x of the native kit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

// Runs a shell command as a child; its own wall time and peak resident size.
Run run(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

void must(const Run& r, const std::string& what) {
    if (r.status == 0) return;
    std::fprintf(stderr, "%s failed with status %d\n", what.c_str(), r.status);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string slotdisk = argc > 1 ? argv[1] : "build/app/slotdisk";
    const fs::path source = fs::path(SLOTDISK_SOURCE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("slotdisk-whole-install-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string m = (dir / "m").string();
    const std::string quiet = " >/dev/null 2>&1";
    const std::string script = (source / "tests/scenarios/install_whole.script").string();

    const std::string native = (dir / "native").string();
    must(run(slotdisk + " new " + m + quiet), "slotdisk new");
    must(run(slotdisk + " new " + native + " --kit native" + quiet), "slotdisk new --kit native");
    // Each installation on a copy of its new machine, five times: the fastest
    // run counts, as a run of some 30 ms is at the mercy of the host.
    const auto best_install = [&](const std::string& folder, const std::string& what) {
        Run best;
        for (int i = 0; i < 5; ++i) {
            const std::string copy = folder + "-run";
            must(run("rm -rf " + copy + " && cp -r " + folder + " " + copy), "copying the machine folder");
            const Run r = run(slotdisk + " boot " + copy + " --script " + script + quiet);
            must(r, what);
            if (i == 0 || r.seconds < best.seconds) best = r;
        }
        return best;
    };
    const Run install = best_install(m, "the scripted installation");
    const Run native_install = best_install(native, "the scripted installation with the native kit");
    must(run("rm -rf " + m + " && mv " + m + "-run " + m), "keeping the installed card");

    // The same end state by host tools: a FAT16 partition of the card's size
    // and the files the installation left on it.
    const std::string files = (dir / "files").string();
    const std::string part = (dir / "partition.img").string();
    const std::string offset = "8704";
    must(run("mkdir -p " + files + " && MTOOLS_SKIP_CHECK=1 mcopy -s -n -i " + m + "/card.img@@" + offset + " ::* " +
             files + quiet),
         "taking the files out");
    const Run host = run("rm -f " + part + " && mkfs.fat -C -F 16 -s 4 " + part + " 20901" + quiet +
                         " && MTOOLS_SKIP_CHECK=1 mcopy -s -i " + part + " " + files + "/* ::" + quiet);
    must(host, "mkfs.fat and mcopy");

    std::printf("%-34s %10s %12s\n", "", "wall", "peak memory");
    std::printf("%-34s %8.3f s %9.1f MiB\n", "slotdisk: both phases, scripted", install.seconds,
                double(install.peak_kib) / 1024);
    std::printf("%-34s %8.3f s %9.1f MiB\n", "slotdisk: the same, native kit", native_install.seconds,
                double(native_install.peak_kib) / 1024);
    std::printf("%-34s %8.3f s %9.1f MiB\n", "host: mkfs.fat + mcopy", host.seconds, double(host.peak_kib) / 1024);
    std::printf("ratio %.1fx to the host tools, %.2fx to the native kit (targets: under 0.5 s, within 5x,\n"
                "within 2x of the native kit, under 64 MiB)\n",
                install.seconds / host.seconds, install.seconds / native_install.seconds);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
