/*
 * Sends commands and Lua scripts to Redis over a bounded set of hiredis connections and copies the
 * answers into plain values. A call borrows a connection, opening one if none is idle and the
 * limit allows, sends, reads its replies and gives the connection back, marked unhealthy if the
 * exchange broke. The mutex guards only the idle list and the count of open connections, so
 * network traffic runs outside it. Scripts go by their SHA-1 first, and the source is sent only
 * when the server doesn't know it.
 */
#include "server/cluster/RedisPool.h"

#include <hiredis/hiredis.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <memory>

namespace ludo::cluster {

namespace {

// The whole text must be a number: "63x" leaves `end` at the x and is refused. An overflowing
// number comes back from strtol as the largest or smallest long, which the range test refuses.
int number(const std::string& text, int low, int high, const char* what) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The empty test is needed because strtol reads an empty text as 0 with `end` at its terminator,
  // which would pass for a database number.
  if (text.empty() || *end != '\0' || value < low || value > high)
    throw std::invalid_argument(std::string("a Redis URL wants a ") + what + " from " +
                                std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(value);
}

// For example, 1500 ms becomes 1 s and 500000 µs; the remainder keeps tv_usec below one million.
timeval toTimeval(Millis duration) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(duration.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  return value;
}

// Copies a hiredis reply, nested arrays included, so the result outlives the reply. Texts are
// copied by length, which keeps zero bytes inside them. A kind not listed, such as nil, leaves the
// result as constructed.
RedisReply convert(const redisReply* reply) {
  RedisReply out;
  switch (reply->type) {
    case REDIS_REPLY_INTEGER:
      out.type = RedisReply::Type::Integer;
      out.integer = reply->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = RedisReply::Type::Text;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = RedisReply::Type::Status;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::Array;
      out.elements.reserve(reply->elements);
      for (size_t i = 0; i < reply->elements; ++i)
        out.elements.push_back(convert(reply->element[i]));
      break;
    case REDIS_REPLY_ERROR:
      out.type = RedisReply::Type::Error;
      out.text.assign(reply->str, reply->len);
      break;
    default:
      break;
  }
  return out;
}

struct ReplyFree {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// Passing each argument with its length lets it hold spaces or zero bytes without being split or
// cut. The pointers borrow from `args`, which must live through the call. A null result means the
// connection failed, and hiredis can't use that context again.
ReplyPtr send(redisContext* context, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  return ReplyPtr(static_cast<redisReply*>(
      redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data())));
}

}  // namespace

RedisAddress RedisAddress::parse(const std::string& url) {
  const std::string scheme = "redis://";
  if (url.compare(0, scheme.size(), scheme) != 0)
    throw std::invalid_argument("a Redis address starts with redis://");
  RedisAddress address;
  std::string rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    const std::string db = rest.substr(slash + 1);
    if (!db.empty())
      address.database = number(db, 0, 1000000, "database number");
    rest = rest.substr(0, slash);
  }
  // Searching from the right lets the password itself contain an @.
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string user = rest.substr(0, at);
    // Only the password form ":PASSWORD@" (the default user) is taken.
    if (user.empty() || user.front() != ':')
      throw std::invalid_argument("a Redis URL names a password as redis://:PASSWORD@HOST");
    address.password = user.substr(1);
    rest = rest.substr(at + 1);
  }
  const size_t colon = rest.rfind(':');
  if (colon != std::string::npos && rest.find(']') == std::string::npos) {
    address.host = rest.substr(0, colon);
    address.port = number(rest.substr(colon + 1), 1, 65535, "port");
  } else {
    address.host = rest;
  }
  if (address.host.empty())
    throw std::invalid_argument("a Redis URL names a host");
  return address;
}

// Leaves the password out, since this text goes into error messages.
std::string RedisAddress::describe() const {
  return "redis://" + host + ":" + std::to_string(port) + "/" + std::to_string(database);
}

// EVALSHA names a script by the SHA-1 of its source in lowercase hex, so the name can be computed
// here without asking the server. Each byte gives two digits, high half first: 0x3f becomes "3f".
RedisScript::RedisScript(std::string source) : source_(std::move(source)) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(source_.data()), source_.size(), digest);
  static const char* kDigits = "0123456789abcdef";
  for (unsigned char byte : digest) {
    sha1_ += kDigits[byte >> 4];
    sha1_ += kDigits[byte & 0xf];
  }
}

RedisPool::RedisPool(RedisAddress address, Options options)
    : address_(std::move(address)), options_(options) {
  if (options_.connections < 1)
    throw std::invalid_argument("a Redis pool needs at least one connection");
}

// Only idle connections are closed here, so no call may still be running when the pool is
// destroyed.
RedisPool::~RedisPool() {
  for (redisContext* context : idle_)
    redisFree(context);
}

// Returns a connection ready for commands, owned by the caller, or throws with nothing left open.
redisContext* RedisPool::open() {
  timeval timeout = toTimeval(options_.connectTimeout);
  redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port, timeout);
  if (!context)
    throw RedisError("cannot reach Redis at " + address_.describe() + ": out of memory");
  if (context->err) {
    // The text lives inside the context, so it is copied before redisFree.
    std::string problem = context->errstr;
    redisFree(context);
    throw RedisError("cannot reach Redis at " + address_.describe() + ": " + problem);
  }
  timeval commandTimeout = toTimeval(options_.commandTimeout);
  redisSetTimeout(context, commandTimeout);
  auto setUp = [&](const std::vector<std::string>& args, const char* what) {
    ReplyPtr reply = send(context, args);
    if (!reply || reply->type == REDIS_REPLY_ERROR) {
      // The server's text for a refused password quotes no password; it is kept for the reason.
      std::string problem = reply ? std::string(reply->str, reply->len) : context->errstr;
      redisFree(context);
      throw RedisError(std::string("Redis at ") + address_.describe() + " refused " + what + ": " +
                       problem);
    }
  };
  // The password goes first: a server that requires one refuses SELECT until AUTH has succeeded.
  if (!address_.password.empty())
    setUp({"AUTH", address_.password}, "the password");
  if (address_.database != 0)
    setUp({"SELECT", std::to_string(address_.database)}, "the database");
  return context;
}

// Waits, without a time limit, until a connection is idle or `open_` is below the limit. Every
// borrowed connection must go back through giveBack, or its place is lost.
redisContext* RedisPool::borrow() {
  std::unique_lock<std::mutex> guard(lock_);
  freed_.wait(guard, [&] { return !idle_.empty() || open_ < options_.connections; });
  if (!idle_.empty()) {
    redisContext* context = idle_.back();
    idle_.pop_back();
    return context;
  }
  // The place is counted before the lock is dropped, so threads connecting at the same time can't
  // exceed the limit, and a slow connect holds up nobody else.
  ++open_;
  guard.unlock();
  try {
    return open();
  } catch (...) {
    // A failed connect returns its place and wakes one waiter, which may then try to connect
    // itself.
    guard.lock();
    --open_;
    freed_.notify_one();
    throw;
  }
}

// A broken connection is closed and its place freed, so a later borrow opens a new one. Either way
// one waiter can go on, hence the single notify.
void RedisPool::giveBack(redisContext* context, bool healthy) {
  std::lock_guard<std::mutex> guard(lock_);
  if (healthy && context->err == 0) {
    idle_.push_back(context);
  } else {
    redisFree(context);
    --open_;
  }
  freed_.notify_one();
}

// A lost connection is reported and not retried, because the command may already have run on the
// server.
RedisReply RedisPool::command(const std::vector<std::string>& args) {
  redisContext* context = borrow();
  ReplyPtr reply = send(context, args);
  if (!reply) {
    std::string problem = context->errstr;
    giveBack(context, false);
    throw RedisError("Redis at " + address_.describe() + ": " + problem);
  }
  if (reply->type == REDIS_REPLY_ERROR) {
    std::string problem(reply->str, reply->len);
    // An error reply was read completely, so the connection is still in step and can be reused.
    giveBack(context, true);
    throw RedisError("Redis refused " + (args.empty() ? std::string("a command") : args[0]) + ": " +
                     problem);
  }
  RedisReply out = convert(reply.get());
  giveBack(context, true);
  return out;
}

RedisReply RedisPool::run(const RedisScript& script, const std::vector<std::string>& keys,
                          const std::vector<std::string>& args) {
  // The key count tells Redis where keys end and arguments begin: two keys and one argument give
  // EVALSHA, hash, 2, k1, k2, a1.
  std::vector<std::string> call{"EVALSHA", script.sha1(), std::to_string(keys.size())};
  call.insert(call.end(), keys.begin(), keys.end());
  call.insert(call.end(), args.begin(), args.end());
  try {
    return command(call);
  } catch (const RedisError& error) {
    // A server that has not seen the script yet says so and runs nothing.
    if (std::string(error.what()).find("NOSCRIPT") == std::string::npos)
      throw;
  }
  // EVAL also leaves the script in the server's cache, so later calls succeed by hash.
  call[0] = "EVAL";
  call[1] = script.source();
  return command(call);
}

// Reply i answers commands[i]. Unlike command(), an error reply doesn't throw but stays in its
// place in the result. If the connection fails, the whole call throws, though some commands may
// have run.
std::vector<RedisReply> RedisPool::pipeline(const std::vector<std::vector<std::string>>& commands) {
  redisContext* context = borrow();
  std::vector<RedisReply> replies;
  replies.reserve(commands.size());
  for (const auto& args : commands) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& arg : args) {
      argv.push_back(arg.data());
      lengths.push_back(arg.size());
    }
    // This only copies the command into the output buffer; the first redisGetReply below sends
    // what is buffered.
    if (redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(),
                               lengths.data()) != REDIS_OK) {
      std::string problem = context->errstr;
      giveBack(context, false);
      throw RedisError("Redis at " + address_.describe() + ": " + problem);
    }
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK || !raw) {
      std::string problem = context->errstr;
      giveBack(context, false);
      throw RedisError("Redis at " + address_.describe() + ": " + problem);
    }
    ReplyPtr reply(static_cast<redisReply*>(raw));
    replies.push_back(convert(reply.get()));
  }
  // Given back only after every reply is read; a leftover one would be taken by the next borrower
  // as its own answer.
  giveBack(context, true);
  return replies;
}

// Results keep the order of `calls`, but a call that is run again executes after the others, so
// calls in a batch must not rely on each other's order.
std::vector<RedisReply> RedisPool::runBatch(const RedisScript& script,
                                            const std::vector<ScriptCall>& calls) {
  auto build = [&](const ScriptCall& call) {
    std::vector<std::string> command{"EVALSHA", script.sha1(), std::to_string(call.keys.size())};
    command.insert(command.end(), call.keys.begin(), call.keys.end());
    command.insert(command.end(), call.args.begin(), call.args.end());
    return command;
  };
  std::vector<std::vector<std::string>> commands;
  commands.reserve(calls.size());
  for (const ScriptCall& call : calls)
    commands.push_back(build(call));
  std::vector<RedisReply> replies = pipeline(commands);
  // Calls that found the script unknown ran nothing: load it, and run just those again.
  std::vector<size_t> again;
  for (size_t i = 0; i < replies.size(); ++i) {
    // The reply text is unwrapped here, so the code must stand at its very start.
    if (replies[i].type == RedisReply::Type::Error && replies[i].text.rfind("NOSCRIPT", 0) == 0)
      again.push_back(i);
  }
  if (again.empty())
    return replies;
  command({"SCRIPT", "LOAD", script.source()});
  std::vector<std::vector<std::string>> retry;
  for (size_t i : again)
    retry.push_back(commands[i]);
  std::vector<RedisReply> second = pipeline(retry);
  // With `again` = {0, 2}, second[0] replaces replies[0] and second[1] replaces replies[2]. An
  // error in this second round stays in the result for the caller to check.
  for (size_t k = 0; k < again.size(); ++k)
    replies[again[k]] = std::move(second[k]);
  return replies;
}

}  // namespace ludo::cluster
