// The contract of platform/socket.h and platform/secret.h on every backend: a listener
// on the loopback at a port the system picks, a connection both ways, reads and writes
// that never wait, the end of a connection seen by the other side after what was sent,
// a wake-up from another thread, a second listener refused at a port taken; random
// bytes, a private file written whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret.h"
#include "platform/socket.h"
#include "tests/support/test_files.h"

namespace {

using platform::Socket;
using platform::SocketIo;
using platform::SocketWait;

// Bytes read from `s` until `n` are there or 5 s passed.
std::string ReadSome(Socket& s, std::size_t n, bool* ended = nullptr) {
  std::string got;
  for (int tries = 0; tries < 500 && got.size() < n; ++tries) {
    std::vector<SocketWait> w{{&s, true, false}};
    if (platform::WaitForSockets(w, 10) <= 0) continue;
    char buffer[4096];
    std::size_t k = 0;
    const SocketIo io = s.Read(buffer, sizeof buffer, k);
    if (io == SocketIo::Done) got.append(buffer, k);
    if (io == SocketIo::Closed) {
      if (ended != nullptr) *ended = true;
      break;
    }
  }
  return got;
}

Socket AcceptWithin(platform::LoopbackListener& l) {
  for (int tries = 0; tries < 500; ++tries) {
    std::vector<SocketWait> w;
    for (const Socket& s : l.sockets()) w.push_back({&s, true, false});
    platform::WaitForSockets(w, 10);
    for (std::size_t i = 0; i < w.size(); ++i)
      if (w[i].readable) {
        Socket s = l.Accept(l.sockets()[i]);
        if (s.valid()) return s;
      }
  }
  return Socket();
}

TEST(Sockets, ALoopbackConnectionBothWaysAndItsEnd) {
  std::string error;
  std::unique_ptr<platform::LoopbackListener> l = platform::LoopbackListener::Open(0, error);
  ASSERT_NE(l, nullptr) << error;
  ASSERT_GT(l->port(), 0);
  // Another listener cannot take the same port.
  std::string taken;
  EXPECT_EQ(platform::LoopbackListener::Open(l->port(), taken), nullptr);
  EXPECT_FALSE(taken.empty());

  Socket client = platform::ConnectLoopback(l->port(), 3000, error);
  ASSERT_TRUE(client.valid()) << error;
  Socket server = AcceptWithin(*l);
  ASSERT_TRUE(server.valid());
  // Nothing to read: the read says so at once.
  char byte = 0;
  std::size_t got = 1;
  EXPECT_EQ(server.Read(&byte, 1, got), SocketIo::WouldBlock);
  EXPECT_EQ(got, 0u);

  std::size_t sent = 0;
  ASSERT_EQ(client.Write("hello\n", 6, sent), SocketIo::Done);
  EXPECT_EQ(sent, 6u);
  EXPECT_EQ(ReadSome(server, 6), "hello\n");
  // The other side shuts down after a last line: it arrives, then the end.
  ASSERT_EQ(server.Write("bye\n", 4, sent), SocketIo::Done);
  server.ShutdownWrite();
  bool ended = false;
  EXPECT_EQ(ReadSome(client, 100, &ended), "bye\n");
  EXPECT_TRUE(ended);
  server.Close();
  // Writing to a connection that is gone is a result, never a signal.
  SocketIo io = SocketIo::Done;
  for (int i = 0; i < 100 && io == SocketIo::Done; ++i) io = client.Write("x", 1, sent);
  EXPECT_NE(io, SocketIo::Done);

  // Nobody at a port: refused, with the system's words.
  const int port = l->port();
  l.reset();
  Socket none = platform::ConnectLoopback(port, 2000, error);
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(error.empty());
}

TEST(Sockets, AWakeUpFromAnotherThreadEndsTheWait) {
  std::string error;
  std::unique_ptr<platform::SocketWaker> waker = platform::SocketWaker::Make(error);
  ASSERT_NE(waker, nullptr) << error;
  std::vector<SocketWait> w{{&waker->socket(), true, false}};
  EXPECT_EQ(platform::WaitForSockets(w, 0), 0);  // nothing yet
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) waker->Wake();  // a full pair already holds one
  });
  EXPECT_EQ(platform::WaitForSockets(w, 10000), 1);
  other.join();
  EXPECT_TRUE(w[0].readable);
  waker->Drain();
  EXPECT_EQ(platform::WaitForSockets(w, 0), 0);
}

TEST(Secret, RandomBytesAndAPrivateFileWrittenWhole) {
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  ASSERT_TRUE(platform::RandomBytes(a, sizeof a));
  ASSERT_TRUE(platform::RandomBytes(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));

  testsupport::ScratchDir dir;
  const std::string path = dir / "secret";
  testsupport::WriteFile(path, "old and longer");
  std::string error;
  ASSERT_TRUE(platform::WritePrivateFile(path, "new\n", error)) << error;
  EXPECT_EQ(testsupport::ReadFile(path), "new\n");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(platform::RemoveFile(path));
  EXPECT_TRUE(platform::RemoveFile(path));  // nothing there is fine
  EXPECT_FALSE(platform::WritePrivateFile(dir / "no-such-folder/secret", "x", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
