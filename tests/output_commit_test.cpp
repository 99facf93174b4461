// A run's outputs: checked before any work, given their names all together or not at all,
// earlier files under those names kept aside until then and put back when a rename fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host/base/host_error.h"
#include "host/commit/pending_output.h"
#include "tests/file_tree.h"
#include "tests/scratch_dir.h"

using namespace spring::host;
namespace fs = std::filesystem;

namespace {

using Kind = PendingOutput::Kind;

// The current directory belongs to the whole process, so two tests of this fixture cannot run at
// once in one process.
class OutputCommit : public spring::testing::ScratchDir {
protected:
    void SetUp() override {
        // The base class goes first: current_path throws unless `dir` is a folder that exists.
        ScratchDir::SetUp();
        fs::current_path(dir);  // the outputs' names are relative, as a user types them
    }
    void TearDown() override {
        // Steps out of `dir` before the base class tears down, since relative names no longer
        // resolve in a folder that has been removed.
        fs::current_path("/");
        ScratchDir::TearDown();
    }

    // The stream is a temporary, closed at the end of the statement, so the text is in the file on
    // return. An earlier file is truncated.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // A file that cannot be opened reads as "", the same as an empty one.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Maps each path below `dir` to its contents, or to "folder" for a folder, so one comparison
    // finds changed, missing and left-over entries alike.
    std::map<std::string, std::string> tree() const { return spring::testing::fileTree(dir); }
};

/// Makes `path` immutable, so that no rename can replace it; false where that cannot be done.
bool setImmutable(const fs::path& path, bool on) {
    // Opened for reading only: an immutable file refuses to be opened for writing, and the flag
    // could then not be taken off again.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that setting them changes the immutable bit alone.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // Skipped when the read failed, as `flags` would then not hold the file's own flags.
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST_F(OutputCommit, EveryTargetIsCheckedBeforeAnyWork) {
    write("x.csv", "earlier x");
    fs::create_directories("sub");
    fs::create_directories("adir");
    write("afile.txt", "a file");
    fs::create_symlink("x.csv", "link.csv");
    fs::create_symlink("nowhere.csv", "dangling.csv");
    fs::create_directories("mixed");
    write("mixed/frame_00000.png", "frame");
    write("mixed/notes.txt", "mine");
    // A folder with a frame's name: matching the name pattern is not enough to count as an earlier
    // frame.
    fs::create_directories("frames/frame_00005.png");
    // Taken once, as the cases share this tree; a refusal that changed it would also upset the
    // cases after it.
    const auto before = tree();

    struct Case {
        std::vector<std::pair<std::string, Kind>> targets;  ///< the last one is refused
        std::string says;
    };
    // "new/" does not exist, so nesting has to be found from the names, whichever of the two is
    // added first. The name of 256 bytes is one over the limit.
    const Case cases[] = {
        {{{"x.csv", Kind::file}, {"./x.csv", Kind::file}}, "'x.csv' and './x.csv' are the same file"},
        {{{"x.csv", Kind::file}, {"sub/../x.csv", Kind::file}}, "are the same file"},
        {{{"x.csv", Kind::file}, {"link.csv", Kind::file}}, "'x.csv' and 'link.csv' are the same file"},
        {{{"x.csv", Kind::file}, {"x.csv", Kind::file}}, "'x.csv' is given as two outputs"},
        {{{"new/", Kind::directory}, {"new/t.csv", Kind::file}}, "'new/t.csv' lies inside the sequence folder 'new/'"},
        {{{"new/deeper/t.csv", Kind::file}, {"new/", Kind::directory}}, "lies inside the sequence folder 'new/'"},
        {{{"adir", Kind::file}}, "cannot write 'adir': it is a folder"},
        {{{"afile.txt/", Kind::directory}}, "exists and is not a folder"},
        {{{"afile.txt/x.csv", Kind::file}}, "'afile.txt' is not a folder"},
        {{{"dangling.csv", Kind::file}}, "a symbolic link to nothing"},
        {{{"mixed/", Kind::directory}}, "it holds 'notes.txt', which is not a frame of an earlier sequence"},
        {{{"frames/", Kind::directory}}, "it holds 'frame_00005.png'"},
        {{{std::string(256, 'n'), Kind::file}}, "longer than 255 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        OutputSet set;
        // Adds all but the last target outside the try, so a HostError for one of these fails the
        // test instead of passing for the expected refusal.
        for (std::size_t k = 0; k + 1 < c.targets.size(); ++k) set.add(c.targets[k].first, c.targets[k].second);
        try {
            set.add(c.targets.back().first, c.targets.back().second);
            ADD_FAILURE() << "accepted";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // The set is still alive here, so this also shows that adding the accepted targets creates
        // nothing on disk.
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(OutputCommit, TemporariesAreNewFilesUnderShortNamesNoOneCanForesee) {
    // Only 4 bytes are left up to the limit of 255, so a temporary name made by appending a longer
    // suffix to this one could not be created.
    const std::string longName = std::string(247, 'l') + ".csv";  // 251 bytes, legal
    OutputSet first, second;
    first.add("t.csv", Kind::file);
    first.add(longName, Kind::file);
    second.add("t.csv", Kind::file);
    // claim takes the index in the order of add, so `c` belongs to the long name. `a` and `b` aim
    // at the same name from two sets, as two runs would.
    auto a = first.claim(0), b = second.claim(0), c = first.claim(1);
    EXPECT_NE(a->temporary(), b->temporary());
    for (const PendingOutput* out : {a.get(), b.get(), c.get()}) {
        const fs::path temporary = out->temporary();
        // In the target's own folder, a rename to the final name stays within one file system.
        EXPECT_EQ(temporary.parent_path(), dir);
        EXPECT_LE(temporary.filename().string().size(), 48u) << temporary;
        // symlink_status does not follow links, so a link to a regular file would fail here. The
        // file must exist from the claim on, before anything is written.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
        EXPECT_EQ(temporary.filename().string().find(std::to_string(getpid())), std::string::npos);
    }
    // Written in another order than added, with different texts, so mixed-up targets would show.
    write(c->temporary(), "long");
    write(a->temporary(), "t");
    first.commit();
    EXPECT_EQ(read(longName), "long");
    EXPECT_EQ(read("t.csv"), "t");
    // `b` was never committed: letting go of it must remove its temporary and leave the t.csv of
    // the first set alone.
    b.reset();
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{longName, "long"}, {"t.csv", "t"}}));
}

/// A run of four outputs: two replace earlier ones (a file and a sequence folder), one
/// goes into folders that do not exist yet, and the last replaces `last.pc2`.
struct FourOutputs {
    // Members are destroyed in reverse order, so the outputs go before the set they were claimed
    // from.
    OutputSet set;
    std::vector<std::unique_ptr<PendingOutput>> outputs;

    // Prepares the run but does not commit it: afterwards the temporaries are filled and the
    // earlier outputs still stand under their names.
    explicit FourOutputs(OutputSet::Replace replace) : set(replace) {
        set.add("a.csv", Kind::file);
        set.add("seq/", Kind::directory);
        set.add("new/deeper/b.txt", Kind::file);
        set.add("last.pc2", Kind::file);
        for (std::size_t k = 0; k < 4; ++k) outputs.push_back(set.claim(k));
        std::ofstream(outputs[0]->temporary()) << "new a";
        // A directory target's temporary is itself a folder, which the claim has already made.
        std::ofstream(outputs[1]->temporary() + "/frame_00000.png") << "new 0";
        std::ofstream(outputs[2]->temporary()) << "new b";
        std::ofstream(outputs[3]->temporary()) << "new last";
    }
};

// The old sequence has two frames and the new one a single frame, so a frame_00001.png left after
// a commit would mean that the folders were merged, not replaced.
void writeEarlierOutputs() {
    std::ofstream("a.csv") << "old a";
    fs::create_directories("seq");
    std::ofstream("seq/frame_00000.png") << "old 0";
    std::ofstream("seq/frame_00001.png") << "old 1";
    std::ofstream("last.pc2") << "old last";
}

const std::map<std::string, OutputSet::Replace> replacements = {
    {"swap", OutputSet::Replace::swapWhereSupported}, {"move aside", OutputSet::Replace::moveAside}};

TEST_F(OutputCommit, EarlierOutputsAreReplacedWholeAndNothingElseIsLeft) {
    for (const auto& [how, replace] : replacements) {
        SCOPED_TRACE(how);
        // The round before left "new" behind; without it, this round has to create the folders
        // again.
        fs::remove_all("new");
        writeEarlierOutputs();
        FourOutputs run(replace);
        run.set.commit();
        // Destroys the outputs before the tree is read, so what their destructors do is part of
        // the check.
        run.outputs.clear();
        EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"a.csv", "new a"},
                                                               {"seq", "folder"},
                                                               {"seq/frame_00000.png", "new 0"},
                                                               {"new", "folder"},
                                                               {"new/deeper", "folder"},
                                                               {"new/deeper/b.txt", "new b"},
                                                               {"last.pc2", "new last"}}));
    }
}

TEST_F(OutputCommit, AFailedRenamePutsBackEveryEarlierOutput) {
    writeEarlierOutputs();
    // A trial on the real file, so that the test is skipped before any run starts where the flag
    // cannot be set.
    if (!setImmutable("last.pc2", true)) GTEST_SKIP() << "cannot make a file immutable here (needs root, ext4 or tmpfs)";
    setImmutable("last.pc2", false);
    const auto before = tree();
    for (const auto& [how, replace] : replacements) {
        SCOPED_TRACE(how);
        {
            // Lives in this block only, so the run is destroyed before the tree is compared.
            FourOutputs run(replace);
            setImmutable("last.pc2", true);  // the last rename fails, after three took their names
            try {
                run.set.commit();
                ADD_FAILURE() << "committed";
            } catch (const HostError& e) {
                EXPECT_NE(std::string(e.what()).find("cannot write 'last.pc2'"), std::string::npos) << e.what();
            }
            // Cleared before the run is destroyed and the next round starts: an immutable file can
            // be neither replaced nor deleted, even by root.
            setImmutable("last.pc2", false);
        }
        EXPECT_EQ(tree(), before);  // the earlier files as they were, no temporary, no new folder
    }
}

TEST_F(OutputCommit, ARunWhoseNameAnotherRunTookDuringItsCommitKeepsNothingOfItsOwn) {
    // Run A gives r.csv its file, pauses (the test hook), run B commits r.csv and r.pc2 whole,
    // then A goes on. A must neither keep r.pc2 (half its outputs beside half of B's) nor put
    // its earlier r.csv back over B's.
    const fs::path mark = dir / "mark";
    for (const auto& [how, replace] : replacements) {
        SCOPED_TRACE(how);
        // Written anew each round, as the round before ends with B's files under both names.
        write("r.csv", "old csv");
        write("r.pc2", "old pc2");
        auto outputsOf = [](OutputSet& set, const std::string& text) {
            set.add("r.csv", Kind::file);
            set.add("r.pc2", Kind::file);
            std::vector<std::unique_ptr<PendingOutput>> outputs;
            for (std::size_t k = 0; k < 2; ++k) outputs.push_back(set.claim(k));
            write(outputs[0]->temporary(), text + " csv");
            write(outputs[1]->temporary(), text + " pc2");
            return outputs;
        };
        // Two sets in one process stand for the two runs. Both claim their temporaries before
        // either commits.
        OutputSet a(replace), b(replace);
        auto ofA = outputsOf(a, "A"), ofB = outputsOf(b, "B");
        // Set before the thread starts, so that A's commit finds it. The hook creates the file
        // named here once A has paused, which the loop below waits for.
        setenv("SPRINGHOST_TEST_COMMIT_PAUSE", mark.c_str(), 1);
        std::string failure;
        // The HostError is caught inside the thread, since an exception leaving a thread's
        // function ends the process. `failure` needs no lock: it is read only after the join.
        std::thread first([&] {
            try {
                a.commit();
            } catch (const HostError& e) {
                failure = e.what();
            }
        });
        while (!fs::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Unset before B commits, or B would pause as well.
        unsetenv("SPRINGHOST_TEST_COMMIT_PAUSE");
        // Proves that the pause falls after A's first rename, which is the state this test needs.
        EXPECT_EQ(read("r.csv"), "A csv");
        b.commit();
        // Removing the mark lets A go on, so B must have finished by now. A mark left behind would
        // also end the next round's wait at once and show up in the tree.
        fs::remove(mark);
        first.join();
        EXPECT_EQ(failure, "cannot write 'r.csv': another process gave it a file of its own while this run was giving "
                           "its outputs their names; that file is left, and none of this run's is kept");
        ofA.clear();
        ofB.clear();
        EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"r.csv", "B csv"}, {"r.pc2", "B pc2"}}));
    }
}

}  // namespace
