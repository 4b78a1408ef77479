// Several processes writing and reading one file at once: no update lost, no mixed reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

constexpr int kKeyWriters = 6;
constexpr int kTextWriters = 3;
constexpr int kReaders = 3;
constexpr int kRounds = 25;

// The number of x runs from 0 to 54 and starts again every seven rounds, so the stored text keeps
// growing and shrinking. Where it is 0 the text ends in a blank, which must survive storing as
// well.
std::string TextOf(int writer, int round) {
    return "writer " + std::to_string(writer) + " round " + std::to_string(round) + " "
           + std::string(static_cast<std::size_t>(round % 7) * 9, 'x');
}

// Compares with the whole of each text the writers can store, so a mix of two texts fails. "none"
// is the readers' default, seen before the first text is stored.
bool IsWrittenText(const std::string &text) {
    if (text == "none")
        return true;
    for (int w = 0; w < kTextWriters; ++w) {
        for (int r = 0; r < kRounds; ++r) {
            if (text == TextOf(w, r))
                return true;
        }
    }
    return false;
}

TEST(Concurrency, WritersAndReadersShareOneFile) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const test::Bytes wave = test::MakeWave({.pcm = test::PcmHoldingSection()});
    test::WriteFileBytes(path, wave);

    std::vector<pid_t> children;
    auto spawn = [&](const std::function<bool()> &work) {
        const pid_t pid = fork();
        // The child leaves through _exit, so it never runs the destructor of `dir`, which would
        // delete the folder under the other processes. The exit status carries its result to the
        // parent.
        if (pid == 0)
            _exit(work() ? 0 : 1);
        children.push_back(pid);
    };
    // Each key writer owns one key: a lost read-modify-write would drop another's key.
    for (int w = 0; w < kKeyWriters; ++w) {
        spawn([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                if (!SetProfileString(path, "Sondrix", "Key" + std::to_string(w),
                                      std::to_string(r)))
                    return false;
            }
            return true;
        });
    }
    for (int w = 0; w < kTextWriters; ++w) {
        spawn([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                if (!SetProfileString(path, "Sondrix", "Text", TextOf(w, r)))
                    return false;
            }
            return true;
        });
    }
    for (int i = 0; i < kReaders; ++i) {
        spawn([&] {
            // Four reads for each round of a writer, 100 in all, to overlap with more of the
            // writes.
            for (int r = 0; r < kRounds * 4; ++r) {
                if (!IsWrittenText(ReadProfileValue("Sondrix", "Text", "none", path)))
                    return false;
            }
            return true;
        });
    }
    // All children must have ended before the final state is checked; a child that crashed fails
    // here like one that returned false.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Each key has one writer that counts up, so its last value, 24, must have stayed.
    for (int w = 0; w < kKeyWriters; ++w)
        EXPECT_EQ(*GetProfileString(path, "Sondrix", "Key" + std::to_string(w)),
                  std::to_string(kRounds - 1));
    // Each writer stores its rounds in order, so whichever text landed last is the final round of
    // its writer; which writer that is depends on timing.
    bool lastOfSomeWriter = false;
    const std::string text = ReadProfileValue("Sondrix", "Text", "none", path);
    for (int w = 0; w < kTextWriters; ++w)
        lastOfSomeWriter = lastOfSomeWriter || text == TextOf(w, kRounds - 1);
    EXPECT_TRUE(lastOfSomeWriter) << text;
    const std::string now = test::AsString(test::ReadFileBytes(path));
    EXPECT_EQ(now.substr(0, wave.size()), test::AsString(wave));
    // Counted from the end of the wave, because the sample data holds a [Sondrix] line of its own.
    EXPECT_EQ(test::CountSections(now.substr(wave.size())), 1);
}

}  // namespace
}  // namespace sondrix
