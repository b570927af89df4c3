#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/automation/Error.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SmtpClient.h"
#include "platform/net/tests/SmtpSink.h"

namespace net {
namespace {

namespace err = automation::err;
using automation::Error;

// A loopback port bound by the test: connecting is refused at once, or, after Listen(),
// connections complete in the backlog but are never served.
class LoopbackPort {
 public:
  LoopbackPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() { close(fd_); }
  LoopbackPort& Listen() {
    listen(fd_, 8);
    return *this;
  }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

template <typename Call>
Error CaughtError(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no automation::Error was thrown";
  return Error(0, "");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- HTTP ------------------------------------------------------------------------------------

class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_.assign("start\0\xff\xfe", 8);
    while (body_.size() < 300000) body_ += "line " + std::to_string(body_.size()) + "\n";
    auto answer = [this](const char* path, int status, const std::string& body,
                         const std::string& location = "") {
      server_.Get(path, [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.body = body;
        if (!location.empty()) response.set_header("Location", location);
      });
    };
    answer("/body", 200, body_);
    answer("/empty", 200, "");
    answer("/missing", 404, "not here");
    answer("/broken", 500, "");
    answer("/moved", 302, "", "/body");
    answer("/loop", 302, "", "/loop");
    answer("/to-file", 302, "", "file:///etc/hostname");
    server_.Get("/stuck", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
      response.body = "too late";
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the server loop runs would be lost; wait until it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(server_.is_running());
  }

  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::string body_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

TEST_F(HttpGetTest, ReturnsTheBodyExactly) {
  EXPECT_EQ(HttpGet(Url("/body")), body_);
  EXPECT_EQ(HttpGet(Url("/empty")), "");
  EXPECT_EQ(HttpGet(Url("/moved")), body_);
}

// A client keeps its transfer handle from call to call: a failed call leaves it fit for the
// next, and a moved client takes the handle along.
TEST_F(HttpGetTest, OneClientKeepsServingAfterFailures) {
  HttpClient client;
  EXPECT_EQ(client.Get(Url("/body")), body_);
  for (const std::string& url :
       {Url("/missing"), Url("/loop"), std::string("file:///etc/hostname"), Url("/stuck")}) {
    EXPECT_THROW(client.Get(url, {1000, 300}), Error) << url;
    EXPECT_EQ(client.Get(Url("/body")), body_) << "after " << url;
  }
  HttpClient moved = std::move(client);
  EXPECT_EQ(moved.Get(Url("/empty")), "");
}

TEST_F(HttpGetTest, FailedTransfersAreNetworkErrorsNamingUrlAndReason) {
  LoopbackPort nobody;
  const std::string refused = "http://127.0.0.1:" + std::to_string(nobody.Port()) + "/";
  const std::string with_password =
      "http://kestrova:hunter2@127.0.0.1:" + std::to_string(port_) + "/missing";
  struct Case {
    std::string url;
    std::string expected;
    std::string hidden = "\x01";
  };
  const Case cases[] = {
      {Url("/missing"), "HTTP 404 from " + Url("/missing")},
      {Url("/broken"), "HTTP 500 from " + Url("/broken")},
      {Url("/loop"), "redirects"},
      {Url("/to-file"), Url("/to-file")},
      {"file:///etc/hostname", "file:///etc/hostname"},
      {refused, refused},
      // A server that never answers is cut off by the total limit.
      {Url("/stuck"), "Timeout was reached"},
      {with_password, "HTTP 404", "hunter2"},
  };
  for (const Case& c : cases) {
    const Error error = CaughtError([&] { HttpGet(c.url, {1000, 300}); });
    EXPECT_EQ(error.Number(), err::kNetwork) << c.url;
    EXPECT_TRUE(Contains(error.Description(), c.expected)) << c.url << ": " << error.what();
    EXPECT_FALSE(Contains(error.Description(), c.hidden)) << c.url << ": " << error.what();
  }
}

TEST_F(HttpGetTest, ServesSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> matches(4, 0);  // within the server's listen backlog of 5
  for (size_t t = 0; t < matches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) matches[t] += HttpGet(Url("/body")) == body_ ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(4, 5));
}

TEST(EscapeUnsafeUrlCharactersTest, EscapesOnlyUnsafeBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"azAZ09-._~+,/:;=?&@!$'()*[]", "azAZ09-._~+,/:;=?&@!$'()*[]"},
      {"a b\"<>\\^`{|}%#", "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%25%23"},
      {std::string("\x01\n\x7f\0", 4), "%01%0A%7F%00"},
      {"Z\xc3\xbcrich", "Z%C3%BCrich"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUnsafeUrlCharacters(c.text), c.expected) << c.text;
}

// ---- Mail text and server addresses ---------------------------------------------------------

TEST(QuotedPrintableTest, EncodesByTheRules) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"<p class=\"x\">Z\xc3\xbcrich</p>", "<p class=3D\"x\">Z=C3=BCrich</p>"},
      {"trailing \t", "trailing =09"},
      {"space \r\nnext\nlast", "space=20\r\nnext\r\nlast"},
      {"lone\rcr", "lone=0Dcr"},
      {".\n.x", "=2E\r\n=2Ex"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedPrintable(c.text), c.expected) << c.text;
}

TEST(QuotedPrintableTest, AnyBytesComeBackInShortLines) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::mt19937 random(20240607);
  for (int round = 0; round < 50; ++round) {
    std::string text(random() % 3000, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    const std::string encoded = QuotedPrintable(text);
    std::istringstream lines(encoded);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_LE(line.size(), 77u) << "round " << round;  // 76 characters and the CR
    }
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] != '=') {
        decoded += encoded[i];
      } else if (encoded.compare(i + 1, 2, "\r\n") != 0) {
        decoded += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      }
      if (encoded[i] == '=') i += 2;
    }
    // A bare LF of the text becomes CRLF; every other byte comes back as it was.
    std::string expected;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) expected += '\r';
      expected += text[i];
    }
    ASSERT_EQ(decoded, expected) << "round " << round;
  }
}

TEST(ParseServerAddressTest, ReadsHostAndPort) {
  struct Case {
    std::string text;
    std::string host;
    int port;
    bool implicit_tls = false;
  };
  const Case cases[] = {
      {"mail.example.com", "mail.example.com", 25},
      {" smtp.example.com:587 ", "smtp.example.com", 587},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"[::1]:2525", "::1", 2525},
      {"[::1]", "::1", 25},
      {"fe80::1", "fe80::1", 25},
      {"smtps://mail.example.com", "mail.example.com", 465, true},
      {" SMTPS://mail.example.com:2465", "mail.example.com", 2465, true},
      {"smtps://[::1]", "::1", 465, true},
  };
  for (const Case& c : cases) {
    const SmtpServer server = ParseServerAddress(c.text);
    EXPECT_EQ(server.host + " " + std::to_string(server.port) + " " +
                  (server.implicit_tls ? "tls" : "plain"),
              c.host + " " + std::to_string(c.port) + " " + (c.implicit_tls ? "tls" : "plain"));
  }
}

TEST(ParseServerAddressTest, RejectsBadAddressesNamingThem) {
  for (const char* text : {"host:0", "host:65536", "host:abc", "host:", "host:-1", ":25", "",
                           "[::1", "[::1]x", "[]:25", "mail host", "user@host:25", "a/b",
                           "smtps://", "smtps://host:0", "smtp://host", "smtps://smtps://h"}) {
    const Error error = CaughtError([&] { ParseServerAddress(text); });
    EXPECT_EQ(error.Number(), err::kInvalidArgument) << text;
    EXPECT_TRUE(Contains(error.Description(), std::string("\"") + text + "\"")) << error.what();
  }
}

TEST(IsLoopbackAddressTest, OnlyThisMachinesAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  };
  for (const Case& c :
       {Case{"127.0.0.1", true}, Case{"127.255.0.9", true}, Case{"::1", true},
        Case{"::ffff:127.0.0.1", true}, Case{"128.0.0.1", false}, Case{"10.0.0.1", false},
        Case{"::2", false}, Case{"::", false}, Case{"0.0.0.0", false},
        Case{"::ffff:10.0.0.1", false}, Case{"localhost", false}, Case{"127.0.0.1.example", false},
        Case{"", false}}) {
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
  }
}

TEST(SendMailTest, RejectsHeaderInjectionBeforeConnecting) {
  // Had a connection been tried, the refused port would have given a network error.
  LoopbackPort nobody;
  SmtpServer server;
  server.host = "127.0.0.1";
  server.port = nobody.Port();
  const MailMessage good{"alerts@kestrova.test", "me@example.test", "Alert", "<p>x</p>"};
  std::vector<MailMessage> bad(6, good);
  bad[0].from = "alerts@kestrova.test\r\nBcc: victim@example.test";
  bad[1].to = "me@example.test\nRCPT TO:<victim@example.test>";
  bad[2].subject = "Alert\r\n\r\n<p>forged</p>";
  bad[3].subject = std::string("Alert\0x", 7);
  bad[4].to = "";
  bad[5].from = "Alerts <>";
  for (const MailMessage& message : bad) {
    EXPECT_EQ(CaughtError([&] { SendMail(server, message); }).Number(), err::kInvalidArgument)
        << message.from << " " << message.to << " " << message.subject;
  }
  server.host = "";
  EXPECT_EQ(CaughtError([&] { SendMail(server, good); }).Number(), err::kInvalidArgument);
}

TEST(SendMailTest, ServerDownOrSilentIsANetworkErrorNamingIt) {
  LoopbackPort nobody;
  LoopbackPort silent;
  silent.Listen();
  for (const int port : {nobody.Port(), silent.Port()}) {
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = port;
    server.limits = {1000, 300};
    const Error error = CaughtError([&] {
      SendMail(server, {"alerts@kestrova.test", "me@example.test", "Alert", "<p/>"});
    });
    EXPECT_EQ(error.Number(), err::kNetwork) << error.what();
    EXPECT_TRUE(Contains(error.Description(), "127.0.0.1:" + std::to_string(port))) << error.what();
  }
}

// ---- Mail to a real SMTP server ------------------------------------------------------------

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// One aiosmtpd server for all the tests of the suite.
class SmtpSinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sink_ = std::make_unique<testing_support::SmtpSink>(); }
  static void TearDownTestSuite() { sink_.reset(); }

  static SmtpServer Server() {
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = sink_->port();
    server.limits = {2000, 5000};
    return server;
  }

  static inline std::unique_ptr<testing_support::SmtpSink> sink_;
};

TEST_F(SmtpSinkTest, DeliversTheHtmlAndHeadersIntact) {
  std::string html = "<html><body><table>";
  while (html.size() < 5000) {
    html += "<tr><td class=\"ticker\">Z\xc3\xbcrich</td><td>a=b \xe2\x82\xac 3.50 ...</td></tr>";
  }
  html += "</table></body></html>";
  const MailMessage cases[] = {
      {"alerts@kestrova.test", "me@example.test", "Price alert: MSFT", html},
      {"Kestrova Alerts <alerts@kestrova.test>", "J\xc3\xb6rg M\xc3\xbcller <me@example.test>",
       "Kursalarm: Z\xc3\xbcrich \xe2\x86\x91 5 % \xe2\x80\x94 " + std::string(60, 'x'), html},
      {"alerts@kestrova.test", "me@example.test", "", ""},
  };
  // A zone west of UTC, off the hour, shows a wrong sign or minutes in the Date header.
  const ScopedTimeZone zone("XST+3:30");
  for (const MailMessage& message : cases) {
    SCOPED_TRACE(message.subject);
    const size_t before = sink_->MailCount();
    SendMail(Server(), message);
    ASSERT_EQ(sink_->MailCount(), before + 1);
    const testing_support::ReceivedMail mail = sink_->LastMail();

    // Every line ends in CRLF and stays within 78 characters.
    size_t line_start = 0;
    for (size_t i = mail.raw.find('\n'); i != std::string::npos; i = mail.raw.find('\n', i + 1)) {
      ASSERT_TRUE(i > 0 && mail.raw[i - 1] == '\r') << "bare LF at " << i;
      ASSERT_LE(i - 1 - line_start, 78u) << mail.raw.substr(line_start, i - line_start);
      line_start = i + 1;
    }
    EXPECT_EQ(mail.envelope, "MAIL FROM alerts@kestrova.test\nRCPT TO me@example.test\nLOGIN \n");
    const long sent_at = std::atol(mail.headers.at("Date-Epoch").c_str());
    EXPECT_LE(std::labs(sent_at - static_cast<long>(std::time(nullptr))), 120);
    const std::map<std::string, std::string> expected = {
        {"From", message.from},
        {"To", message.to},
        {"Subject", message.subject},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/html; charset=\"utf-8\""},
        {"Content-Transfer-Encoding", "quoted-printable"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(mail.headers.at(name), value) << name;
    const std::string& id = mail.headers.at("Message-ID");
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@kestrova.test>")) << id;
    EXPECT_EQ(mail.html.size(), message.html.size());
    EXPECT_TRUE(mail.html == message.html) << "the HTML came back changed";
  }
}

TEST_F(SmtpSinkTest, LogsInWithTheChosenMethodAndFailsOnAWrongPassword) {
  using testing_support::SmtpSink;
  struct Case {
    std::string method;
    std::string password;
    std::string mechanisms;  // those the login may use; empty when it must fail
  };
  const Case cases[] = {
      {"User/Password", SmtpSink::kPassword, "LOGIN PLAIN"},
      {"user/password", "wrong", ""},
      {"CRAM-MD5", SmtpSink::kPassword, "CRAM-MD5"},
      {"cram-md5", "wrong", ""},
      {"Automatic", SmtpSink::kPassword, "CRAM-MD5 LOGIN PLAIN"},
      {"Automatic", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " with \"" + c.password + "\"");
    SmtpServer server = Server();
    server.auth_method = c.method;
    server.user = SmtpSink::kUser;
    server.password = c.password;
    const MailMessage message{"alerts@kestrova.test", "me@example.test", "Alert", "<p>x</p>"};
    const size_t before = sink_->MailCount();
    if (!c.mechanisms.empty()) {
      SendMail(server, message);
      ASSERT_EQ(sink_->MailCount(), before + 1);
      const std::string envelope = sink_->LastMail().envelope;
      std::istringstream login(envelope.substr(envelope.find("\nLOGIN ") + 7));
      std::string user, mechanism;
      login >> user >> mechanism;
      EXPECT_EQ(user, SmtpSink::kUser);
      EXPECT_TRUE(Contains(" " + c.mechanisms + " ", " " + mechanism + " ")) << mechanism;
    } else {
      const Error error = CaughtError([&] { SendMail(server, message); });
      EXPECT_EQ(error.Number(), err::kNetwork);
      EXPECT_TRUE(Contains(error.Description(), "535")) << error.what();
      EXPECT_EQ(sink_->MailCount(), before);
    }
  }
}

TEST_F(SmtpSinkTest, RejectedRecipientGivesTheServersReason) {
  const Error error = CaughtError([] {
    SendMail(Server(), {"alerts@kestrova.test", "rejected@sink.test", "Alert", "<p>x</p>"});
  });
  EXPECT_EQ(error.Number(), err::kNetwork);
  const std::string where = "127.0.0.1:" + std::to_string(sink_->port());
  for (const std::string& part : {where, std::string("550 5.1.1"), std::string("no such")}) {
    EXPECT_TRUE(Contains(error.Description(), part)) << error.what();
  }
}

// An address that is not a loopback one, for a sink that stands for a mail server elsewhere.
// The test that needs it runs in a network namespace of its own, where the address sits on
// that namespace's loopback device (see CMakeLists.txt), so nothing ever leaves the machine.
std::string OutsideAddress() {
  const char* address = std::getenv("KESTROVA_TEST_OUTSIDE_ADDRESS");
  return address != nullptr ? address : "";
}

// The sink offers no STARTTLS. Reached at an address that is not a loopback one, it stands
// for a mail server elsewhere on the network.
TEST(SmtpPasswordTest, NoPlainLoginToAServerElsewhere) {
  const std::string address = OutsideAddress();
  if (address.empty())
    GTEST_SKIP() << "runs in its own network namespace (net_tests_outside_server)";
  testing_support::SmtpSink sink(address);
  SmtpServer server;
  server.host = address;
  server.port = sink.port();
  server.limits = {2000, 5000};
  const MailMessage message{"alerts@kestrova.test", "me@example.test", "Alert", "<p>x</p>"};

  for (const char* method : {"User/Password", "CRAM-MD5", "Automatic"}) {
    server.auth_method = method;
    server.user = testing_support::SmtpSink::kUser;
    server.password = testing_support::SmtpSink::kPassword;
    const Error error = CaughtError([&] { SendMail(server, message); });
    EXPECT_EQ(error.Number(), err::kNetwork) << method;
    EXPECT_TRUE(Contains(error.Description(), "offers no STARTTLS")) << error.what();
    EXPECT_TRUE(Contains(error.Description(), address + ":" + std::to_string(sink.port())))
        << error.what();
  }
  EXPECT_EQ(sink.LoginAttempts(), 0u);
  EXPECT_EQ(sink.MailCount(), 0u);

  // Without a login there is no password to protect: the mail goes.
  server.auth_method = "None";
  SendMail(server, message);
  EXPECT_EQ(sink.MailCount(), 1u);
}

TEST_F(SmtpSinkTest, PlainLoginOnlyToThisMachineAndImplicitTlsNeverFallsBack) {
  using testing_support::SmtpSink;
  const MailMessage message{"alerts@kestrova.test", "me@example.test", "Alert", "<p>x</p>"};
  // "localhost" is a name: it is looked up, and all its addresses are loopback ones.
  SmtpServer server = Server();
  server.host = "localhost";
  server.auth_method = "User/Password";
  server.user = SmtpSink::kUser;
  server.password = SmtpSink::kPassword;
  const size_t mails = sink_->MailCount();
  SendMail(server, message);
  EXPECT_EQ(sink_->MailCount(), mails + 1);

  // TLS from the first byte to a server that speaks none fails before any login.
  const size_t logins = sink_->LoginAttempts();
  server = ParseServerAddress("smtps://127.0.0.1:" + std::to_string(sink_->port()));
  server.limits = {2000, 5000};
  server.auth_method = "User/Password";
  server.user = SmtpSink::kUser;
  server.password = SmtpSink::kPassword;
  EXPECT_EQ(CaughtError([&] { SendMail(server, message); }).Number(), err::kNetwork);
  EXPECT_EQ(sink_->LoginAttempts(), logins);
  EXPECT_EQ(sink_->MailCount(), mails + 1);
}

}  // namespace
}  // namespace net
