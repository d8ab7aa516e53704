// The built morstel, run as a process on real time against the simulated board.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bin_dir.h"
#include "cld_reader.h"
#include "cld_writer.h"
#include "load_file.h"
#include "pty_pair.h"
#include "result_codes.h"

namespace dosloader {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProcessResult {
  std::string out;
  std::string err;
  int code = -1;
  bool finished = false;
};

// Variables to set (or, without a value, to remove) in the program's environment.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs `program args...` in `cwd` with the port mappings given, and collects its output. A
// process that has not ended after `guard` is killed (and reported as not finished).
ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const fs::path& cwd, const Environment& env,
                         std::chrono::seconds guard = std::chrono::seconds(20)) {
  const fs::path outFile = cwd / "stdout.txt";
  const fs::path errFile = cwd / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  ProcessResult result;
  if (pid < 0) return result;
  const auto end = std::chrono::steady_clock::now() + guard;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.finished = true;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(outFile);
  result.err = ReadText(errFile);
  return result;
}

// What the board's memories must hold after a load of `file`, in the dump's form: one line
// "<space>:<address> <word>" per location, P then X then Y by address, then "start <addr>".
// L locations put their first word in X and the second in Y; a repeat block fills its
// RepeatCount locations with its one location.
std::string ExpectedDump(const std::vector<std::uint8_t>& file) {
  loader::MemoryLoadFile memoryFile(file);
  loader::CldReader reader(memoryFile);
  EXPECT_EQ(reader.ReadHeaders(), loader::kLoadOk);
  EXPECT_EQ(reader.ReadSectionHeaders(), loader::kLoadOk);
  std::map<std::pair<char, std::uint16_t>, std::uint32_t> memory;
  for (const loader::SectionHeader& s : reader.sections()) {
    if (!s.IsLoaded()) continue;
    EXPECT_EQ(reader.SeekData(s), loader::kLoadOk);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(s.WordCount));
    for (std::size_t k = 0; k < words.size(); k += loader::kMaxBlockWords) {
      const std::size_t n = std::min(loader::kMaxBlockWords, words.size() - k);
      EXPECT_EQ(reader.ReadWords(n, words.data() + k), loader::kLoadOk);
    }
    const bool isL = s.MemorySpace == loader::kSpaceL;
    const std::size_t perLocation = isL ? 2 : 1;
    const int copies = s.IsRepeatBlock() ? s.RepeatCount : 1;
    std::size_t location = 0;
    for (int copy = 0; copy < copies; ++copy) {
      for (std::size_t k = 0; k < words.size(); ++k, location += (k % perLocation == 0)) {
        const auto address = static_cast<std::uint16_t>(s.LoadAddress + location);
        const char space = isL ? (k % 2 == 0 ? 'X' : 'Y') : "PXY"[s.MemorySpace];
        memory[{space, address}] = words[k] & 0xFFFFFF;
      }
    }
  }
  std::string text;
  for (const char space : {'P', 'X', 'Y'}) {
    for (const auto& [key, word] : memory) {
      if (key.first != space) continue;
      char line[32];
      std::snprintf(line, sizeof line, "%c:%04X %06X\n", space, key.second, word);
      text += line;
    }
  }
  char start[16];
  std::snprintf(start, sizeof start, "start %04X\n",
                static_cast<unsigned>(reader.runtimeHeader().StartAddress & 0xFFFF));
  return text + start;
}

class MorstelBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morstel_binary_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    morstel_ = testsupport::BinDir() / "morstel";
    loadFile_ = testsupport::BinDir() / "tirnak.cld";
    ASSERT_TRUE(fs::exists(morstel_)) << morstel_;
    ASSERT_TRUE(fs::exists(loadFile_)) << loadFile_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path morstel_;
  fs::path loadFile_;
};

TEST_F(MorstelBinaryTest, LoadsAndStartsTirnakCldOnTheSimulatedBoard) {
  fs::copy_file(loadFile_, dir_ / "tirnak.cld");
  const fs::path trace = dir_ / "trace.txt";
  const fs::path dump = dir_ / "dump.txt";
  const ProcessResult r =
      RunProgram(morstel_, {"tirnak.cld", "/go"}, dir_,
                 {{"QUENMARK_COM1", "sim:trace=" + trace.string() + ",dump=" + dump.string()}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "tirnak.cld: Loaded OK\nEVM running\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);

  const std::string bytes = ReadText(loadFile_);
  const std::string expected = ExpectedDump(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_GT(expected.size(), 1000u) << "tirnak.cld should hold a real program";
  EXPECT_EQ(ReadText(dump), expected);
  const std::string lines = ReadText(trace);
  EXPECT_NE(lines.find("host rate 57600"), std::string::npos);
  EXPECT_NE(lines.find("board state running"), std::string::npos);
}

TEST_F(MorstelBinaryTest, LoadWithoutStartReachesTheBoardWhole) {
  // Nothing is awaited after the end command, so the program must let the last bytes leave
  // the port before it exits.
  fs::copy_file(loadFile_, dir_ / "tirnak.cld");
  const fs::path trace = dir_ / "trace.txt";
  const fs::path dump = dir_ / "dump.txt";
  const ProcessResult r =
      RunProgram(morstel_, {"tirnak.cld"}, dir_,
                 {{"QUENMARK_COM1", "sim:trace=" + trace.string() + ",dump=" + dump.string()}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "tirnak.cld: Loaded OK\n");
  EXPECT_EQ(r.code, 0);

  const std::string bytes = ReadText(loadFile_);
  std::string expected = ExpectedDump(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  expected.erase(expected.rfind("start "));  // never started
  EXPECT_EQ(ReadText(dump), expected);
  const std::string lines = ReadText(trace);
  EXPECT_NE(lines.find("board state ended"), std::string::npos);
}

TEST_F(MorstelBinaryTest, BoardThatNeverAcknowledgesRunsNothing) {
  fs::copy_file(loadFile_, dir_ / "tirnak.cld");
  const fs::path trace = dir_ / "trace.txt";
  const ProcessResult r = RunProgram(morstel_, {"tirnak.cld", "/go"}, dir_,
                                     {{"QUENMARK_COM1", "sim:ack=none,trace=" + trace.string()}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "tirnak.cld: Loaded OK\nEVM did not acknowledge\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadText(trace).find("board byte"), std::string::npos) << "the board stays silent";
}

TEST_F(MorstelBinaryTest, BoardThatNeverAnswers) {
  fs::copy_file(loadFile_, dir_ / "prog.cld");
  const ProcessResult r =
      RunProgram(morstel_, {"prog"}, dir_, {{"QUENMARK_COM1", "sim:answer=none"}});
  ASSERT_TRUE(r.finished) << "morstel must give up on a silent board";
  EXPECT_EQ(r.out, "prog.cld: EVM not responding\n");
  EXPECT_EQ(r.code, 1);
}

// Reads from `fd` until `count` bytes came, the line stayed quiet for 5 s, or it failed.
std::size_t ReadUpTo(int fd, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    std::uint8_t buffer[256];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

TEST_F(MorstelBinaryTest, AFarEndThatHangsUpMidLoadIsAFailureNotLoadedOk) {
  // Close-on-exec, or morstel would hold the far end open itself.
  testsupport::PtyPair pty(O_CLOEXEC);
  ASSERT_TRUE(pty.ok());
  const int master = pty.master();
  const std::string slave = pty.slave();
  // Held open so that the far end does not read as hung up before morstel opens its side.
  const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // Far more than the terminal's buffers hold, so the load is still going when the far end
  // goes.
  mkcld::LoadImage image;
  mkcld::Section big;
  big.name = "big";
  big.memorySpace = mkcld::kP;
  big.words.assign(60000, 0x123456);
  image.sections.push_back(big);
  const std::vector<std::uint8_t> bytes = mkcld::WriteLoadFile(image);
  std::ofstream(dir_ / "prog.cld", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // The far end: takes the rate word, answers it, takes part of the load, then goes away.
  std::size_t taken = 0;
  std::thread farEnd([&] {
    taken = ReadUpTo(master, 2);
    const std::uint8_t answer = 0x55;
    if (taken == 2 && ::write(master, &answer, 1) == 1) taken += ReadUpTo(master, 1000);
    pty.CloseMaster();
  });
  const ProcessResult r = RunProgram(morstel_, {"prog"}, dir_, {{"QUENMARK_COM1", slave}});
  farEnd.join();
  ::close(held);
  ASSERT_TRUE(r.finished) << "morstel must not hang on a dead port";
  EXPECT_EQ(taken, 1002u);
  EXPECT_EQ(r.out, "prog.cld: Port lost: the device hung up\n");
  EXPECT_EQ(r.code, 1);
}

TEST_F(MorstelBinaryTest, UnopenablePortIsOneLineOnStandardError) {
  const ProcessResult r = RunProgram(
      morstel_, {"prog"}, dir_, {{"QUENMARK_COM1", "sim:dump=" + (dir_ / "no/such/dir").string()}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("morstel: COM1", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(MorstelBinaryTest, PortsFileBesideTheProgramMapsThePort) {
  // A copy of the program in a directory of its own, with its tirnak.ini.
  fs::create_directory(dir_ / "bin");
  fs::copy_file(morstel_, dir_ / "bin/morstel");
  const fs::path dump = dir_ / "dump.txt";
  std::ofstream(dir_ / "bin/tirnak.ini")
      << "[tirnak]\ncomport=COM1\n[Ports]\ncom2=sim:dump=" << dump.string() << "\n";
  const ProcessResult r =
      RunProgram(dir_ / "bin/morstel", {"/p2", "/go1234"}, dir_, {{"QUENMARK_COM2", std::nullopt}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "EVM running\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadText(dump), "start 1234\n");
}

}  // namespace
}  // namespace dosloader
