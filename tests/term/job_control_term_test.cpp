// Job control: a run that a shell puts into the background leaves the terminal to the
// foreground job (no raw mode, nothing drawn, no key read), stops by SIGTTIN when it waits
// for a key there, and takes the terminal up again, raw and redrawn, once brought back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/fault_checks.h"
#include "term/pty_vterm.h"

namespace {

// The terminal's session leader is a small shell: it starts the run as a job of its own
// process group, in the foreground or not, and moves the terminal's foreground between the
// job and itself when told. Signals to the job come from the test itself.
class JobControl : public testing::Test {
 protected:
  void TearDown() override {
    if (run_ > 0 && ::kill(run_, 0) == 0) ::kill(run_, SIGKILL);
    if (toShell_ >= 0) ::close(toShell_);
    if (fromShell_ >= 0) ::close(fromShell_);
  }

  void start(bool foreground) {
    int commands[2];
    int replies[2];
    ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(replies, O_CLOEXEC), 0);
    const ProcessSpec spec = tree_.terminalSpec(KELPAIR_BINARY);
    const ChildPlan plan(spec);

    const pid_t shell = ptyFork(session_);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      ::close(commands[1]);
      ::close(replies[0]);
      // As a shell does, so that it can take the terminal back from its job.
      std::signal(SIGTTOU, SIG_IGN);
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        if (foreground) ::tcsetpgrp(0, ::getpid());
        execChild(spec, plan);
      }
      ::setpgid(job, job);
      if (foreground) ::tcsetpgrp(0, job);
      if (::write(replies[1], &job, sizeof job) != sizeof job) _exit(125);
      char command = 0;
      while (::read(commands[0], &command, 1) == 1) {
        char reply = 'k';
        if (command == 'f') ::tcsetpgrp(0, job);
        if (command == 'b') ::tcsetpgrp(0, ::getpgrp());
        if (command == 'w') {
          // Until the job stops (the reply is the signal) or ends (0).
          int status = 0;
          if (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            reply = static_cast<char>(WSTOPSIG(status));
          } else {
            reply = 0;
            jobStatus_ = status;
            jobEnded_ = true;
          }
        }
        if (::write(replies[1], &reply, 1) != 1) _exit(125);
      }
      int status = jobStatus_;
      if (!jobEnded_) ::waitpid(job, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
    ::close(commands[0]);
    ::close(replies[1]);
    toShell_ = commands[1];
    fromShell_ = replies[0];
    ASSERT_EQ(::read(fromShell_, &run_, sizeof run_), static_cast<ssize_t>(sizeof run_));
  }

  // Tells the shell one command and returns its reply, pumping the terminal meanwhile.
  char shell(char command) {
    EXPECT_EQ(::write(toShell_, &command, 1), 1);
    for (int round = 0; round < 2000; ++round) {
      pollfd ready[2] = {{fromShell_, POLLIN, 0}, {session_.master, POLLIN, 0}};
      if (::poll(ready, 2, 20 * 1000) <= 0) break;
      ptyPump(session_, 0);
      char reply = 0;
      if ((ready[0].revents & POLLIN) != 0 && ::read(fromShell_, &reply, 1) == 1) return reply;
    }
    ADD_FAILURE() << "the shell did not answer '" << command << "'";
    return -1;
  }

  // Lets the shell end once the job has: its status is the job's (100 + a signal).
  bool endShell() {
    ::close(toShell_);
    toShell_ = -1;
    return ptyWaitForExit(session_, 20000);
  }

  void expectTerminalAsItWas() {
    EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
    EXPECT_TRUE(session_.screen.cursorVisible) << vtDump(session_.screen);
  }

  BbsTree tree_;
  PtySession session_;
  pid_t run_ = -1;
  int toShell_ = -1;
  int fromShell_ = -1;
  int jobStatus_ = 0;  // in the shell
  bool jobEnded_ = false;
};

// Stopped (SIGTSTP) and continued in the background (bg), the run works on without raw
// mode and without drawing; brought back (fg) it is raw and redraws the whole screen.
TEST_F(JobControl, ContinuedInTheBackgroundItWorksOnAndLeavesTheTerminalAlone) {
  tree_.configure("C:\\BBS\r\n");
  // One number for 20,000 records: the search writes blocks for far longer than the test.
  tree_.writeUsers(groupedPhones(20000, 1));
  start(true);
  const std::string report = tree_.workFile("TWINREP.LST");
  ASSERT_TRUE(ptyWaitForFileSize(session_, report, 100 * 1024))
      << "the search did not get under way";
  ASSERT_TRUE(ptyWaitForText(session_, "Duplicate Numbers Found")) << vtDump(session_.screen);
  EXPECT_TRUE(isRaw(ptyModes(session_)));

  ::kill(run_, SIGTSTP);
  ASSERT_EQ(shell('w'), SIGTSTP);
  ptyPump(session_, 0);  // what it wrote before it stopped
  expectTerminalAsItWas();
  ASSERT_EQ(shell('b'), 'k');
  const long long reportBefore = fileSize(report);
  const std::size_t shownBefore = session_.output.size();
  ::kill(run_, SIGCONT);
  // Past the first entry's 19,999 blocks into the next entry's: the redraw that SIGCONT asks
  // for and the next entry's frame both come due, and neither may reach the terminal.
  ASSERT_TRUE(ptyWaitForFileSize(session_, report, reportBefore + 2 * 1024 * 1024))
      << "the run did not work on in the background";

  EXPECT_EQ(session_.output.substr(shownBefore), "") << "drawn in the background";
  EXPECT_FALSE(isRaw(ptyModes(session_)));
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
  EXPECT_GT(fileSize(report), reportBefore) << "the run did not work on in the background";
  EXPECT_FALSE(session_.ended);

  // Brought back: the terminal to the job and SIGCONT, as fg does.
  vtFeed(session_.screen, "\x1b[H\x1b[2J");
  ASSERT_EQ(shell('f'), 'k');
  ::kill(run_, SIGCONT);
  EXPECT_TRUE(ptyWaitForText(session_, "Duplicate Numbers Found")) << vtDump(session_.screen);
  EXPECT_TRUE(ptyWaitForText(session_, "Kelvane Pairscan Utility")) << vtDump(session_.screen);
  EXPECT_TRUE(isRaw(ptyModes(session_)));

  ::kill(run_, SIGTERM);
  ASSERT_TRUE(endShell());
  EXPECT_EQ(session_.exitCode, 100 + SIGTERM);
  expectTerminalAsItWas();
  EXPECT_EQ(wholeBlocksProblem(readFileBytes(report)), "");
}

// Started in the background (kelpair &), the run does its whole work without touching the
// terminal, then stops by SIGTTIN at the final key; brought back it shows the screen and
// takes the key.
TEST_F(JobControl, StartedInTheBackgroundItStopsForTheKeyAndShowsTheScreenWhenBroughtBack) {
  tree_.configure("C:\\BBS\r\n");
  tree_.writeUsers(groupedPhones(40, 10));
  start(false);

  ASSERT_EQ(shell('w'), SIGTTIN);
  ptyPump(session_, 0);  // what it wrote before it stopped
  EXPECT_EQ(session_.output, "") << "the run wrote to a terminal it did not have";
  EXPECT_TRUE(sameModes(ptyModes(session_), session_.startModes));
  // Ten numbers shared by four records each: six pairs apiece, the whole work done.
  EXPECT_EQ(pairBlocks(readFileBytes(tree_.workFile("TWINREP.LST"))).size(), 60u);

  // Continued but still in the background (bg): it stops again rather than spin or read.
  ::kill(run_, SIGCONT);
  ASSERT_EQ(shell('w'), SIGTTIN);
  EXPECT_EQ(session_.output, "");

  ASSERT_EQ(shell('f'), 'k');
  ::kill(run_, SIGCONT);
  ASSERT_TRUE(ptyWaitForText(session_, "Press <ANY KEY> to Exit...")) << vtDump(session_.screen);
  EXPECT_TRUE(vtContains(session_.screen, "Kelvane Pairscan Utility"));
  EXPECT_TRUE(isRaw(ptyModes(session_)));
  ptySend(session_, "k");
  ASSERT_TRUE(endShell());
  EXPECT_EQ(session_.exitCode, 0);
  expectTerminalAsItWas();
  EXPECT_FALSE(fileExists(tree_.workFile("NUMLIST.LST")));
}

}  // namespace
