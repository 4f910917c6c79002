#include "pg_connection.h"

#include "libpq_loader.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <regex>

namespace history {
namespace {

using Clock = std::chrono::steady_clock;

// libpq, loaded on first use (libpq_loader.h).
const Libpq& Pq() {
  std::string why;
  const Libpq* api = LoadLibpq(why);
  if (!api) throw PgError(why);
  return *api;
}

// libpq's message on one line: it goes into the station's log and onto its screen.
std::string Trimmed(const char* text) {
  std::string s;
  bool space = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    const bool blank = *p == '\n' || *p == '\t' || *p == ' ' || *p == '\r';
    if (blank) {
      space = !s.empty();
      continue;
    }
    if (space) s += ' ';
    space = false;
    s += *p;
  }
  return s;
}

// The server's notices ("relation ... already exists, skipping") are no concern of a person
// at a station; libpq would print them on standard error, through a terminal station's screen.
void IgnoreNotice(void*, const char*) {}

// Waits until the connection's socket is ready for `events` or the deadline passes.
void WaitSocket(PGconn* conn, short events, Clock::time_point deadline, const char* doing) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw PgError(std::string("no answer while ") + doing + " (timed out)");
    pollfd fd{Pq().socket(conn), events, 0};
    if (fd.fd < 0) throw PgError("the connection is closed");
    const int n = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) throw PgError("poll failed");
  }
}

}  // namespace

int PgResult::Rows() const {
  return Pq().ntuples(result_.get());
}

int PgResult::Columns() const {
  return Pq().nfields(result_.get());
}

bool PgResult::IsNull(int row, int column) const {
  return Pq().getisnull(result_.get(), row, column) != 0;
}

std::string PgResult::Text(int row, int column) const {
  return std::string(Pq().getvalue(result_.get(), row, column),
                     static_cast<size_t>(Pq().getlength(result_.get(), row, column)));
}

std::optional<std::string> PgResult::OptText(int row, int column) const {
  if (IsNull(row, column)) return std::nullopt;
  return Text(row, column);
}

// A result or a connection exists only with the library loaded: these never throw.
void PgResult::Clear::operator()(PGresult* r) const {
  std::string why;
  if (const Libpq* api = LoadLibpq(why)) api->clear(r);
}

void PgConnection::Finish::operator()(PGconn* c) const {
  std::string why;
  if (const Libpq* api = LoadLibpq(why)) api->finish(c);
}

PgConnection::PgConnection(const std::string& url, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // The URL's own settings come first; ours only fill in what it leaves out.
  const char* keys[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
  const char* values[] = {url.c_str(), "tr52-station", "UTF8", nullptr};
  conn_.reset(Pq().connectStartParams(keys, values, 1));
  if (!conn_) throw PgError("out of memory");
  if (Pq().status(conn_.get()) == CONNECTION_BAD)
    throw PgError(Trimmed(Pq().errorMessage(conn_.get())));
  Pq().setNoticeProcessor(conn_.get(), IgnoreNotice, nullptr);
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (state == PGRES_POLLING_OK) break;
    if (state == PGRES_POLLING_FAILED) throw PgError(Trimmed(Pq().errorMessage(conn_.get())));
    WaitSocket(conn_.get(), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline,
               "connecting");
    state = Pq().connectPoll(conn_.get());
  }
  if (Pq().setnonblocking(conn_.get(), 1) != 0)
    throw PgError(Trimmed(Pq().errorMessage(conn_.get())));
}

PgResult PgConnection::Collect(Clock::time_point deadline) {
  PGconn* c = conn_.get();
  // Everything queued goes out first (reading meanwhile, as the server may answer early).
  for (;;) {
    const int rc = Pq().flush(c);
    if (rc == 0) break;
    if (rc < 0) throw PgError(Trimmed(Pq().errorMessage(c)));
    WaitSocket(c, POLLIN | POLLOUT, deadline, "sending");
    if (Pq().consumeInput(c) == 0) throw PgError(Trimmed(Pq().errorMessage(c)));
  }
  std::optional<PgResult> last;
  std::string error;
  for (;;) {
    while (Pq().isBusy(c)) {
      WaitSocket(c, POLLIN, deadline, "waiting for the answer");
      if (Pq().consumeInput(c) == 0) throw PgError(Trimmed(Pq().errorMessage(c)));
    }
    PGresult* r = Pq().getResult(c);
    if (!r) break;
    PgResult result(r);
    const ExecStatusType status = Pq().resultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
      error = Trimmed(Pq().resultErrorMessage(r));
    last = std::move(result);
  }
  if (!error.empty()) throw PgError(error);
  if (Pq().status(c) == CONNECTION_BAD) throw PgError(Trimmed(Pq().errorMessage(c)));
  if (!last) throw PgError("no result");
  return std::move(*last);
}

PgResult PgConnection::Exec(const std::string& sql, const PgParams& params,
                            std::chrono::milliseconds limit) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (!Pq().sendQueryParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0))
    throw PgError(Trimmed(Pq().errorMessage(conn_.get())));
  return Collect(Clock::now() + limit);
}

void PgConnection::ExecScript(const std::string& sql, std::chrono::milliseconds limit) {
  if (!Pq().sendQuery(conn_.get(), sql.c_str()))
    throw PgError(Trimmed(Pq().errorMessage(conn_.get())));
  (void)Collect(Clock::now() + limit);
}

std::string RedactedUrl(const std::string& url) {
  // postgresql://user:secret@host/db  and  password=secret (quoted or not)
  static const std::regex uri(R"(^(postgres(?:ql)?://[^:/@]*:)[^@]*@)");
  static const std::regex keyword(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|\S+))");
  std::string text = std::regex_replace(url, uri, "$1***@");
  return std::regex_replace(text, keyword, "$1***");
}

}  // namespace history
