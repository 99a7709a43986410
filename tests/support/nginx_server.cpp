/*
 * Runs the server program in the foreground from a fresh temporary folder that holds its
 * configuration, logs, temp paths and a www root of fixed test files. The constructor writes the
 * files and then calls StartOnce up to five times. Each try picks a free port, rewrites nginx.conf
 * for that port and spawns the program, and it stores pid_ and port_ only on success. Running()
 * reads pid_, so after a failed start the object still exists but reports that it is not running.
 * The destructor stops the child before it removes the folder.
 */
#include "support/nginx_server.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "support/listening_child.h"

namespace corvelle::testing {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
// Each attempt takes a new port, so repeated tries absorb ports that are lost between PickFreePort
// and the server's own bind.
constexpr int kStartAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(10);

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // used.
  std::ofstream(path, std::ios::binary) << content;
}

std::string Config(const std::filesystem::path& folder, const std::filesystem::path& root,
                   std::uint16_t port) {
  const std::string dir = folder.string();
  // "master_process off" together with the "-g daemon off;" argument keeps one process in the
  // foreground, so the pid that SpawnListening returns is the process StopChild signals. Every
  // writable path points into the folder, so the server needs no system directories.
  return "master_process off;\n"
         "worker_processes 1;\n"
         "pid " +
         dir +
         "/nginx.pid;\n"
         "error_log " +
         dir +
         "/error.log;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  log_format transfers '$request_method $request_uri $status $body_bytes_sent "
         "\"$http_user_agent\"';\n"
         "  access_log " +
         dir +
         "/access.log transfers;\n"
         "  client_body_temp_path " +
         dir +
         "/body;\n"
         "  proxy_temp_path " +
         dir +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         dir +
         "/fastcgi;\n"
         "  uwsgi_temp_path " +
         dir +
         "/uwsgi;\n"
         "  scgi_temp_path " +
         dir +
         "/scgi;\n"
         "  default_type application/octet-stream;\n"
         "  keepalive_timeout 60;\n"
         "  keepalive_requests 1000;\n"
         "  server {\n"
         "    listen 127.0.0.1:" +
         std::to_string(port) +
         ";\n"
         "    root " +
         root.string() +
         ";\n"
         "    location = /redirect { return 302 /index.html; }\n"
         "    location = /hop { add_header Set-Cookie \"hop=1; Path=/\" always; return 302 /index.html; }\n"
         "    location = /set-cookie { add_header Set-Cookie \"nginx=1; Path=/\"; return 200 \"cookie "
         "set\\n\"; }\n"
         "    location /chunked/ { ssi on; ssi_types *; }\n"
         "    location /slow/ { alias " +
         root.string() +
         "/; limit_rate 1m; }\n"
         "    location /rate20m/ { alias " +
         root.string() +
         "/; limit_rate 20m; }\n"
         "    location /noranges/ { alias " +
         root.string() +
         "/; max_ranges 0; }\n"
         "    location /moved/ { rewrite ^/moved/(.*)$ /slow/$1 redirect; }\n"
         "    location /unavailable/ { return 503; }\n"
         "  }\n"
         "}\n";
}

}  // namespace

std::string NginxBigFileContent() {
  // Byte i is i % 251. For example, byte 256 holds 5 and byte 300 holds 49, so the pattern does
  // not line up with power-of-two offsets.
  std::string content(262144, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i % 251);
  }
  return content;
}

NginxServer::NginxServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-nginx-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. On failure folder_ stays empty, no start is tried, and
  // the destructor removes nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return;
  }
  folder_ = pattern;
  root_ = folder_ / "www";
  std::error_code ignored;
  // Creating www/chunked also creates www itself.
  std::filesystem::create_directories(root_ / "chunked", ignored);
  WriteFile(root_ / "index.html", "hello from nginx\n");
  WriteFile(root_ / "big.bin", NginxBigFileContent());
  WriteFile(root_ / "chunked" / "index.html", "chunked <!--# echo var=\"uri\" --> body\n");
  // The loop ends at the first start that sets pid_, because Running() then returns true.
  for (int attempt = 0; attempt < kStartAttempts && !Running(); ++attempt) {
    StartOnce();
  }
}

NginxServer::~NginxServer() {
  // The child is stopped before its folder is removed, because the folder holds the child's pid
  // file and logs.
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string NginxServer::AccessLog() const {
  // The log is read from disk on every call, so it holds whatever the server has written so far.
  // It is empty while the file does not exist.
  std::ifstream file(folder_ / "access.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string NginxServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool NginxServer::StartOnce() {
  const std::uint16_t port = PickFreePort();
  if (port == 0) {
    return false;
  }
  const std::filesystem::path config = folder_ / "nginx.conf";
  WriteFile(config, Config(folder_, root_, port));
  // The trailing slash makes the folder the prefix for the server's relative paths.
  const std::string prefix = folder_.string() + "/";
  const pid_t pid =
      SpawnListening({kNginx, "-p", prefix, "-c", config.string(), "-g", "daemon off;"}, port, kStartLimit);
  if (pid <= 0) {
    return false;
  }
  pid_ = pid;
  port_ = port;
  return true;
}

void NginxServer::Stop() {
  StopChild(pid_, kStopLimit);
  // Setting pid_ to -1 makes Running() false, and StopChild's pid check turns any repeated stop
  // into a no-op.
  pid_ = -1;
}

}  // namespace corvelle::testing
