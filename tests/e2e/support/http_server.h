// HttpServer: a loopback HTTP server for end-to-end tests.
//
// It listens on 127.0.0.1 at a port the system picks and serves fixed
// routes (path -> content type and body; anything else is 404). Requests for
// "/never" are held unanswered until the server stops, so a navigation there
// stays under way. It runs on
// its own thread with its own GLib main context, so a test that keeps the
// main loop busy, or blocks it, never stalls the pages it serves.
//
// Thread rules: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::e2e {

class HttpServer {
 public:
  // Starts serving; null when no socket could be opened.
  static std::unique_ptr<HttpServer> start();
  ~HttpServer();

  void add_route(std::string path, std::string content_type, std::string body);

  // Bodies POSTed to "/report" so far, in arrival order. Pages report
  // results this way: fetch(origin + '/report', {method: 'POST', body}).
  std::vector<std::string> reports() const;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  // "http://127.0.0.1:<port>": the origin of the pages it serves.
  std::string origin() const;

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuvel::e2e
