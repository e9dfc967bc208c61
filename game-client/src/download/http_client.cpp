#include "game-client/src/download/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "support/net/curl_request.h"
#include "support/text.h"

namespace yarvo::game {
namespace {

using Clock = std::chrono::steady_clock;

// How much of a body may wait in memory before the transfer is paused.
constexpr std::size_t kMostUnreadBodyBytes = std::size_t{512} * 1024;
constexpr long kReceiveBufferBytes = 256L * 1024;
constexpr auto kPollStep = std::chrono::milliseconds(50);

bool usable_proxy(std::string_view value) {
  const std::string_view trimmed = trim_ascii(value);
  if (trimmed.empty()) return false;
  if (std::any_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    return false;
  }
  const auto scheme_end = trimmed.find("://");
  if (scheme_end == std::string_view::npos) return true;  // host[:port], taken as http
  std::string scheme(trimmed.substr(0, scheme_end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  return std::find(std::begin(kSchemes), std::end(kSchemes), scheme) != std::end(kSchemes) &&
         trimmed.size() > scheme_end + 3;
}

}  // namespace

ProxyChoice proxy_from_environment(const EnvironmentLookup& lookup) {
  ProxyChoice choice;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* value = lookup(name);
    if (value && usable_proxy(value)) {
      choice.proxy = std::string(trim_ascii(value));
      break;
    }
  }
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* value = lookup(name)) {
      choice.no_proxy = value;
      break;
    }
  }
  return choice;
}

struct InstallHttpClient::Shared {
  net::CurlMulti multi;
};

namespace {

// One request on the client's multi handle; after the head it is the body.
class Transfer final : public BodyStream {
 public:
  Transfer(std::shared_ptr<void> keep_alive, CURLM* multi, const HttpClientSettings& settings)
      : keep_alive_(std::move(keep_alive)), multi_(multi), settings_(settings) {}

  Result<Unit> start(const std::string& address, const std::optional<std::string>& range) {
    if (!request_.valid()) return Err{std::string("the HTTP client could not be made")};
    net::RequestSetup setup;
    setup.protocols = "http,https";
    setup.user_agent = settings_.user_agent;
    setup.connect_timeout = settings_.connect_timeout;
    setup.proxy = settings_.proxy;
    setup.ca_file = settings_.ca_file;
    setup.connect_to = settings_.connect_to;
    if (!request_.set_up(setup) || (range && !request_.add_header("Range: " + *range))) {
      return Err{std::string("the HTTP client could not be set up")};
    }
    CURL* const easy = request_.handle();
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::on_request_ready);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    if (!request_.add_to(multi_)) return Err{std::string("the request could not be started")};

    while (!head_complete_) {
      if (finished_) return Err{failure_text()};
      if (request_sent_ && Clock::now() - *request_sent_ > settings_.head_timeout) {
        return Err{"no complete response head within " + std::to_string(settings_.head_timeout.count()) +
                   " ms"};
      }
      if (settings_.interrupted && settings_.interrupted()) return Err{std::string("interrupted")};
      pump();
    }
    return Unit{};
  }

  long status() const { return status_; }
  const std::optional<std::string>& content_range() const { return content_range_; }

  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (!body_started_) body_started_ = Clock::now();
    while (true) {
      if (unread_start_ < unread_body_.size()) {
        const std::size_t count = std::min(capacity, unread_body_.size() - unread_start_);
        std::memcpy(buffer, unread_body_.data() + unread_start_, count);
        unread_start_ += count;
        if (unread_start_ == unread_body_.size()) {
          unread_body_.clear();
          unread_start_ = 0;
        }
        return count;
      }
      if (finished_) {
        if (result_ == CURLE_OK) return std::size_t{0};
        return Err{failure_text()};
      }
      if (Clock::now() - *body_started_ > settings_.body_timeout) {
        return Err{"the body took longer than " + std::to_string(settings_.body_timeout.count()) + " ms"};
      }
      if (settings_.interrupted && settings_.interrupted()) return Err{std::string("interrupted")};
      if (paused_) {
        paused_ = false;
        curl_easy_pause(request_.handle(), CURLPAUSE_CONT);
        // Resuming may hand over held-back bytes at once; they come first.
        if (unread_start_ < unread_body_.size()) continue;
      }
      // With nothing waiting, body bytes go straight into the caller's
      // buffer, sparing a copy through unread_body_.
      direct_ = buffer;
      direct_capacity_ = capacity;
      direct_count_ = 0;
      pump();
      direct_ = nullptr;
      if (direct_count_ > 0) return direct_count_;
    }
  }

 private:
  static size_t on_body(char* data, size_t, size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    if (self->direct_ && self->direct_count_ < self->direct_capacity_) {
      // Nothing is unread while a read fills the caller's buffer, so the
      // rest of this delivery fits in unread_body_.
      const std::size_t direct = std::min(count, self->direct_capacity_ - self->direct_count_);
      std::memcpy(self->direct_ + self->direct_count_, data, direct);
      self->direct_count_ += direct;
      self->unread_body_.append(data + direct, count - direct);
      return count;
    }
    if (self->unread_body_.size() - self->unread_start_ >= kMostUnreadBodyBytes) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->unread_body_.append(data, count);
    return count;
  }

  static size_t on_header(char* data, size_t, size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    std::string_view line(data, count);
    if (line.starts_with("HTTP/")) {
      // A new status line: 1xx heads come before the final one.
      self->content_range_.reset();
      const auto blank = line.find(' ');
      self->status_ = blank == line.npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
      if (self->status_ >= 200) self->head_complete_ = true;
    } else if (line.size() > 14 && strncasecmp(line.data(), "content-range:", 14) == 0) {
      std::string_view value = line.substr(14);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      self->content_range_ = std::string(value);
    }
    return count;
  }

  static int on_request_ready(void* self_pointer, char*, char*, int, int) {
    static_cast<Transfer*>(self_pointer)->request_sent_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  // One step of the transfer; waits a little when it brought nothing the
  // caller is waiting for.
  void pump() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    collect_messages();
    const bool waiting_for_head = !body_started_;
    const bool progress = finished_ || unread_start_ < unread_body_.size() || direct_count_ > 0 ||
                          (waiting_for_head && head_complete_);
    if (progress) return;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(kPollStep.count()), nullptr);
    curl_multi_perform(multi_, &running);
    collect_messages();
  }

  void collect_messages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == request_.handle()) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
  }

  std::string failure_text() const { return request_.failure_text(result_); }

  std::shared_ptr<void> keep_alive_;
  CURLM* multi_;
  const HttpClientSettings& settings_;
  // Declared after keep_alive_: it leaves the multi handle before that can go.
  net::CurlRequest request_;

  long status_ = 0;
  std::optional<std::string> content_range_;
  bool head_complete_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  bool paused_ = false;
  std::optional<Clock::time_point> request_sent_;
  std::optional<Clock::time_point> body_started_;
  // Body bytes received and not yet read; those before unread_start_ were read.
  std::string unread_body_;
  std::size_t unread_start_ = 0;
  // The caller's buffer while a read waits on the transfer.
  char* direct_ = nullptr;
  std::size_t direct_capacity_ = 0;
  std::size_t direct_count_ = 0;
};

}  // namespace

InstallHttpClient::InstallHttpClient(HttpClientSettings settings)
    : settings_(std::move(settings)), shared_(std::make_shared<Shared>()) {}

InstallHttpClient::~InstallHttpClient() = default;

Result<InstallHttpClient::Answer> InstallHttpClient::get(const std::string& address,
                                                         const std::optional<std::string>& range) {
  auto transfer = std::make_unique<Transfer>(shared_, shared_->multi.get(), settings_);
  YARVO_TRY(transfer->start(address, range));
  Answer answer;
  answer.status = transfer->status();
  answer.content_range = transfer->content_range();
  answer.body = std::move(transfer);
  return answer;
}

}  // namespace yarvo::game
