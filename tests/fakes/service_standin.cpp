/*
 * Runs a Python script as a child process and exchanges data with it through files in one folder.
 * Starting writes the routes first, then chooses the TLS arguments, then launches the daemon with
 * the paths of its port, log and diagnostics files. After that, routes and body files go in by
 * atomic writes, and requests and replies come out by reading the script's JSON-lines logs afresh,
 * so the object holds no copy of them. All these paths hang on folder_, which is why it is set
 * before anything else.
 */
#include "tests/fakes/service_standin.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/spawn.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/logs.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo::fakes {

std::string python_interpreter() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The lookup is exact: with "content-type" stored, asking for "Content-Type" gives "". A header
// sent with an empty value looks the same as one not sent.
std::string LoggedRequest::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  return found == headers.end() ? "" : found->second;
}

namespace {

// A self-signed certificate and its key in the folder, for the service host
// names: right names, nobody to vouch for it.
Result<std::pair<std::filesystem::path, std::filesystem::path>> make_untrusted_certificate(
    const std::filesystem::path& folder) {
  const auto certificate = folder / "untrusted-cert.pem";
  const auto key = folder / "untrusted-key.pem";
  std::string names;
  // Only the first name goes without a comma, so hosts a and b give "DNS:a,DNS:b".
  for (const auto& host : service_host_names()) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  SpawnOptions options;
  options.argv = {"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:prime256v1",
                  "-nodes",
                  "-keyout",
                  key.string(),
                  "-out",
                  certificate.string(),
                  "-days",
                  "2",
                  "-subj",
                  "/CN=" + service_host_names().front(),
                  "-addext",
                  "subjectAltName=" + names};
  // Piped so that openssl's own message can go into the error returned below.
  options.stderr_stream = ChildStream::Pipe;
  auto made = run_capture(std::move(options), std::chrono::seconds(30));
  if (!made) return Err{"openssl: " + made.error()};
  // WEXITSTATUS means something only after a normal exit, so a timeout and a death by signal are
  // ruled out before it is read.
  if (made->timed_out || !WIFEXITED(made->wait_status) || WEXITSTATUS(made->wait_status) != 0)
    return Err{"openssl could not make a certificate: " + made->stderr_bytes};
  return std::make_pair(certificate, key);
}

}  // namespace

Result<std::unique_ptr<ServiceStandIn>> ServiceStandIn::start(const Json& routes, StandInOptions options) {
  // The constructor is private, so std::make_unique could not call it. An early return below
  // destroys the half-started object.
  std::unique_ptr<ServiceStandIn> standin(new ServiceStandIn);
  standin->folder_ = options.folder.empty() ? testing::make_temp_dir("service-standin") : options.folder;
  std::filesystem::create_directories(standin->folder_);
  // Comes before the launch, so that the routes file is there when the script starts.
  standin->set_routes(routes);

  const auto& folder = standin->folder_;
  std::vector<std::string> argv = {python_interpreter(),
                                   (testing::source_dir() / "tests/fakes/service_standin.py").string(),
                                   "--routes",
                                   (folder / "routes.json").string(),
                                   "--log",
                                   (folder / "requests.jsonl").string(),
                                   "--port-file",
                                   (folder / "port").string(),
                                   "--replies-log",
                                   (folder / "replies.jsonl").string(),
                                   "--stderr-file",
                                   (folder / "diagnostics.log").string()};
  // plain_http wins over untrusted_certificate, which wins over certificate and key; the options
  // that lose are ignored without an error.
  if (options.plain_http) {
    argv.push_back("--plain");
  } else if (options.untrusted_certificate) {
    auto made = make_untrusted_certificate(folder);
    if (!made) return Err{made.error()};
    argv.insert(argv.end(), {"--cert", made->first.string(), "--key", made->second.string()});
  } else {
    // A std::string cannot be built from a null pointer, so an unset variable becomes "" and
    // counts as an empty one.
    auto from_env = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value ? value : "");
    };
    // Certificate and key fall back separately: a certificate passed without a key is paired with
    // the key from the environment.
    const std::string certificate =
        options.certificate.empty() ? from_env("YARVO_TEST_CERT") : options.certificate.string();
    const std::string key = options.key.empty() ? from_env("YARVO_TEST_KEY") : options.key.string();
    if (certificate.empty() || key.empty()) {
      return Err{"no certificate for the stand-in: run inside tests/fakes/in-netns or pass one"};
    }
    argv.insert(argv.end(), {"--cert", certificate, "--key", key});
  }
  // These two paths repeat the ones given to the script in argv; change them together.
  auto started = standin->daemon_.start(argv, folder / "port", folder / "diagnostics.log");
  if (!started) return Err{started.error()};
  return standin;
}

void ServiceStandIn::set_routes(const Json& routes) {
  write_file_atomically(folder_ / "routes.json", routes.dump(2));
}

std::filesystem::path ServiceStandIn::write_body_file(const std::string& name, const std::string& bytes) {
  const auto path = folder_ / name;
  write_file_atomically(path, bytes);
  return path;
}

std::vector<LoggedRequest> ServiceStandIn::requests() const {
  std::vector<LoggedRequest> requests;
  for (const auto& record : read_json_lines(folder_ / "requests.jsonl")) {
    LoggedRequest request;
    request.method = record.value("method", "");
    request.path = record.value("path", "");
    request.body = record.value("body", "");
    // Kept in a local because items() only refers to its object: looping over the items of a
    // temporary would leave them dangling.
    const Json headers = record.value("headers", Json::object());
    for (const auto& [name, value] : headers.items()) {
      // A string is taken without its JSON quotes; another kind of value is kept as JSON text, so
      // the number 5 becomes "5".
      request.headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<LoggedReply> ServiceStandIn::replies(std::size_t at_least) const {
  std::vector<LoggedReply> replies;
  // The outcome of the wait is dropped: after a timeout the caller gets the replies there are,
  // perhaps fewer than at_least. With 0 the first look is enough.
  testing::eventually([&] {
    // Each look reads the log from its start, so without this the earlier replies would be counted
    // again.
    replies.clear();
    for (const auto& record : read_json_lines(folder_ / "replies.jsonl")) {
      replies.push_back({record.value("path", ""), record.value("sent", std::uint64_t{0}),
                         record.value("complete", false)});
    }
    return replies.size() >= at_least;
  });
  return replies;
}

void ServiceStandIn::clear_logs() {
  // The stand-in appends to both files, so cutting them short is enough.
  std::error_code missing;
  // The error_code overload does not throw, so a log that does not exist yet simply counts as
  // cleared.
  for (const char* name : {"requests.jsonl", "replies.jsonl"})
    std::filesystem::resize_file(folder_ / name, 0, missing);
}

}  // namespace yarvo::fakes
