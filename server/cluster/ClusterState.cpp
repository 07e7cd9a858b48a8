/*
 * Keeps the state that the match-server processes share in Redis: live processes, table leases,
 * waiting queues, seats, open tables, tickets, room codes and match snapshots. Steps that must not
 * be split between processes run as Lua scripts, which Redis executes one at a time; each method
 * builds the keys, runs a script or a plain command and turns the reply into a C++ value. A lease
 * is the right to act for a table: snapshots are written or dropped only while the caller's name
 * stands in the lease key. Much of the state carries an expiry, so what a dead process leaves
 * behind lapses by itself.
 */
#include "server/cluster/ClusterState.h"

#include <openssl/sha.h>

namespace ludo::cluster {

namespace {

// Redis's own clock in milliseconds, for deadlines that every process reads alike.
#define LUDO_REDIS_NOW                                                      \
  "local t = redis.call('TIME')\n"                                          \
  "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n" \
  "local nowText = string.format('%.0f', now)\n"

// KEYS: deadlines (sorted set), addresses (hash). ARGV: node, address, ttl.
const RedisScript kHeartbeat(LUDO_REDIS_NOW
                             "redis.call('ZADD', KEYS[1], now + tonumber(ARGV[3]), ARGV[1])\n"
                             "redis.call('HSET', KEYS[2], ARGV[1], ARGV[2])\n"
                             "return 1\n");

// KEYS: deadlines, addresses. Forgets the processes whose deadline passed; node, address pairs.
const RedisScript kLiveNodes(LUDO_REDIS_NOW
                             "for _, n in ipairs(redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', "
                             "nowText)) do\n"
                             "  redis.call('HDEL', KEYS[2], n)\n"
                             "end\n"
                             "redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', nowText)\n"
                             "local out = {}\n"
                             "for _, n in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do\n"
                             "  out[#out + 1] = n\n"
                             "  out[#out + 1] = redis.call('HGET', KEYS[2], n) or ''\n"
                             "end\n"
                             "return out\n");

// KEYS: deadlines. ARGV: node.
const RedisScript kIsAlive(LUDO_REDIS_NOW
                           "local deadline = redis.call('ZSCORE', KEYS[1], ARGV[1])\n"
                           "if deadline and tonumber(deadline) > now then return 1 end\n"
                           "return 0\n");

// KEYS: lease. ARGV: holder, ttl.
const RedisScript kAcquire(
    "local holder = redis.call('GET', KEYS[1])\n"
    "if holder == false then\n"
    "  redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])\n"
    "  return 1\n"
    "end\n"
    "if holder == ARGV[1] then\n"
    "  redis.call('PEXPIRE', KEYS[1], ARGV[2])\n"
    "  return 1\n"
    "end\n"
    "return 0\n");

// KEYS: lease. ARGV: holder, ttl.
const RedisScript kRenew(
    "if redis.call('GET', KEYS[1]) == ARGV[1] then\n"
    "  redis.call('PEXPIRE', KEYS[1], ARGV[2])\n"
    "  return 1\n"
    "end\n"
    "return 0\n");

// KEYS: a key that only its holder may delete. ARGV: holder.
const RedisScript kDeleteIfHeld(
    "if redis.call('GET', KEYS[1]) == ARGV[1] then\n"
    "  redis.call('DEL', KEYS[1])\n"
    "  return 1\n"
    "end\n"
    "return 0\n");

// KEYS: queue (sorted set), its counter. ARGV: ticket.
const RedisScript kEnqueue(
    "if redis.call('ZSCORE', KEYS[1], ARGV[1]) then return 0 end\n"
    "redis.call('ZADD', KEYS[1], redis.call('INCR', KEYS[2]), ARGV[1])\n"
    "return 1\n");

// KEYS: queue. ARGV: count.
const RedisScript kClaimGroup(
    "local count = tonumber(ARGV[1])\n"
    "if count < 1 or redis.call('ZCARD', KEYS[1]) < count then return {} end\n"
    "local popped = redis.call('ZPOPMIN', KEYS[1], count)\n"
    "local out = {}\n"
    "for i = 1, #popped, 2 do out[#out + 1] = popped[i] end\n"
    "return out\n");

// KEYS: the table's seats (sorted set), the account's seat. ARGV: account, table, limit, ttl.
// Answers {1 reserved | 0 full | -1 seated elsewhere, seats at the table}.
const RedisScript kReserveSeat(
    "local at = redis.call('GET', KEYS[2])\n"
    "local count = redis.call('ZCARD', KEYS[1])\n"
    "if at and at ~= ARGV[2] then return {-1, count} end\n"
    "if not at then\n"
    "  if count >= tonumber(ARGV[3]) then return {0, count} end\n"
    "  local t = redis.call('TIME')\n"
    "  redis.call('ZADD', KEYS[1], tonumber(t[1]) * 1000000 + tonumber(t[2]), ARGV[1])\n"
    "  count = count + 1\n"
    "end\n"
    "redis.call('SET', KEYS[2], ARGV[2], 'PX', ARGV[4])\n"
    "redis.call('PEXPIRE', KEYS[1], ARGV[4])\n"
    "return {1, count}\n");

// KEYS: the table's seats, the account's seat. ARGV: account, table.
const RedisScript kReleaseSeat(
    "local removed = redis.call('ZREM', KEYS[1], ARGV[1])\n"
    "if redis.call('GET', KEYS[2]) == ARGV[2] then redis.call('DEL', KEYS[2]) end\n"
    "return removed\n");

// KEYS: the table's seats, then each account's seat. ARGV: table, then each account.
const RedisScript kReleaseAll(
    "for i = 2, #KEYS do\n"
    "  if redis.call('GET', KEYS[i]) == ARGV[1] then redis.call('DEL', KEYS[i]) end\n"
    "  redis.call('ZREM', KEYS[1], ARGV[i])\n"
    "end\n"
    "return #KEYS - 1\n");

// KEYS: the open table of a size and fee, the account's seat, the open table's seats and lease
// (as the caller read it), the new table's seats and lease. ARGV: the open table as read (or
// ''), account, new table, node, limit, seat ttl, lease ttl.
// Answers {'retry'} when the open table changed since it was read; else {outcome, table,
// opened, seats} with outcome 1 reserved or -1 seated elsewhere.
const RedisScript kSeatAtOpenTable(
    "local open = redis.call('GET', KEYS[1])\n"
    "if (open or '') ~= ARGV[1] then return {'retry'} end\n"
    "local limit = tonumber(ARGV[5])\n"
    "local at = redis.call('GET', KEYS[2])\n"
    "if at then\n"
    "  if at == open then return {1, at, 0, redis.call('ZCARD', KEYS[3])} end\n"
    "  return {-1, at, 0, 0}\n"
    "end\n"
    "local function reserve(seats, tableId)\n"
    "  local t = redis.call('TIME')\n"
    "  redis.call('ZADD', seats, tonumber(t[1]) * 1000000 + tonumber(t[2]), ARGV[2])\n"
    "  redis.call('SET', KEYS[2], tableId, 'PX', ARGV[6])\n"
    "  redis.call('PEXPIRE', seats, ARGV[6])\n"
    "  return redis.call('ZCARD', seats)\n"
    "end\n"
    "if open then\n"
    "  if redis.call('EXISTS', KEYS[4]) == 1 and redis.call('ZCARD', KEYS[3]) < limit then\n"
    "    local n = reserve(KEYS[3], open)\n"
    "    if n >= limit then redis.call('DEL', KEYS[1]) end\n"
    "    return {1, open, 0, n}\n"
    "  end\n"
    "  redis.call('DEL', KEYS[1])\n"
    "end\n"
    "if redis.call('SET', KEYS[6], ARGV[4], 'NX', 'PX', ARGV[7]) == false then\n"
    "  return redis.error_reply('the new table id is taken')\n"
    "end\n"
    "local n = reserve(KEYS[5], ARGV[3])\n"
    "if n < limit then redis.call('SET', KEYS[1], ARGV[3]) end\n"
    "return {1, ARGV[3], 1, n}\n");

// KEYS: the table's orphan mark. ARGV: ttl. Answers the milliseconds since the mark was made.
const RedisScript kOrphaned(
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
    "redis.call('SET', KEYS[1], now, 'NX', 'PX', ARGV[1])\n"
    "return now - tonumber(redis.call('GET', KEYS[1]))\n");

// KEYS: the ticket (hash). ARGV: table, account, name, ttl.
const RedisScript kPutTicket(
    "redis.call('HSET', KEYS[1], 'table', ARGV[1], 'account', ARGV[2], 'name', ARGV[3])\n"
    "redis.call('PEXPIRE', KEYS[1], ARGV[4])\n"
    "return 1\n");

// KEYS: the ticket (hash). Answers its table, account and name, and removes it; nil when none.
const RedisScript kTakeTicket(
    "local seat = redis.call('HMGET', KEYS[1], 'table', 'account', 'name')\n"
    "if not seat[1] then return false end\n"
    "redis.call('DEL', KEYS[1])\n"
    "return seat\n");

// KEYS: lease, snapshot (hash). ARGV: holder, version, state, ttl.
// Answers {1 written | 0 stale | -1 not the holder, version stored}.
const RedisScript kSaveSnapshot(
    "local stored = tonumber(redis.call('HGET', KEYS[2], 'version') or '0')\n"
    "if redis.call('GET', KEYS[1]) ~= ARGV[1] then return {-1, stored} end\n"
    "if tonumber(ARGV[2]) <= stored then return {0, stored} end\n"
    "redis.call('HSET', KEYS[2], 'version', ARGV[2], 'state', ARGV[3])\n"
    "redis.call('PEXPIRE', KEYS[2], ARGV[4])\n"
    "return {1, tonumber(ARGV[2])}\n");

// KEYS: lease, snapshot. ARGV: holder.
const RedisScript kDropSnapshot(
    "if redis.call('GET', KEYS[1]) ~= ARGV[1] then return 0 end\n"
    "return redis.call('DEL', KEYS[2])\n");

#undef LUDO_REDIS_NOW

// Durations below one millisecond become 1, because Redis refuses a zero PX in SET and takes a
// zero PEXPIRE as an order to delete the key.
std::string ms(Millis duration) {
  return std::to_string(duration.count() < 1 ? 1 : duration.count());
}

// Gives 64 lowercase hex digits, the high half of each byte first: the byte 0x3a becomes "3a".
// Stored keys depend on this exact form, so changing it would orphan the resume tokens and tickets
// already in Redis.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// Keeps the order of the reply, which carries meaning for queues and seats. A reply without
// elements gives an empty list.
std::vector<std::string> texts(const RedisReply& reply) {
  std::vector<std::string> out;
  for (const RedisReply& element : reply.elements)
    out.push_back(element.text);
  return out;
}

// For batches, where an error arrives as one reply among the others. It hands back the same
// reference, so the result lives no longer than the reply passed in.
const RedisReply& checked(const RedisReply& reply) {
  if (reply.type == RedisReply::Type::Error)
    throw RedisError("Redis refused a cluster script: " + reply.text);
  return reply;
}

// Throws on a reply that is no array or is too short, so that a changed script shows up as a
// RedisError and not as a read past the end.
long long at(const RedisReply& reply, size_t index) {
  if (reply.type != RedisReply::Type::Array || index >= reply.elements.size())
    throw RedisError("Redis answered a cluster script in an unexpected shape");
  return reply.elements[index].integer;
}

}  // namespace

// The prefix is put before the keys as it stands, with no separator added: "x:" gives
// "x:lease:t1", while "x" would give "xlease:t1". Processes must use the same prefix to see each
// other.
ClusterState::ClusterState(RedisPool& redis, std::string prefix)
    : redis_(redis), prefix_(std::move(prefix)) {}

// The kind keeps apart the keys that share a name: table t1 has its own lease:t1, seats:t1 and
// snapshot:t1 behind the prefix.
std::string ClusterState::key(const std::string& kind, const std::string& name) const {
  return prefix_ + kind + ":" + name;
}

// One queue for each pair of size and fee, such as queue:4:100, so tickets with different stakes
// or table sizes never meet in one group.
std::string ClusterState::queueKey(int size, int fee) const {
  return prefix_ + "queue:" + std::to_string(size) + ":" + std::to_string(fee);
}

// Stores a deadline, not an expiry: at Redis time 10000 with a ttl of 3000 the score becomes
// 13000, and the next heartbeat overwrites it. Redis's clock is used, so processes whose own
// clocks differ still agree on who is alive.
void ClusterState::heartbeat(const std::string& node, const std::string& address, Millis ttl) {
  redis_.run(kHeartbeat, {prefix_ + "nodes", prefix_ + "node-addresses"}, {node, address, ms(ttl)});
}

// The deadline goes first because liveNodes() and isAlive() judge by it. If the second command
// fails, the leftover address is not listed, since the listing walks the deadlines. A later
// heartbeat would bring the process back, so heartbeats must have ended.
void ClusterState::leave(const std::string& node) {
  redis_.command({"ZREM", prefix_ + "nodes", node});
  redis_.command({"HDEL", prefix_ + "node-addresses", node});
}

// Also cleans up: the script first deletes the processes whose deadline has passed, then answers a
// flat list of node, address, node, address. A node without a stored address is listed with an
// empty one.
std::map<std::string, std::string> ClusterState::liveNodes() {
  RedisReply reply = redis_.run(kLiveNodes, {prefix_ + "nodes", prefix_ + "node-addresses"}, {});
  std::map<std::string, std::string> nodes;
  for (size_t i = 0; i + 1 < reply.elements.size(); i += 2)
    nodes[reply.elements[i].text] = reply.elements[i + 1].text;
  return nodes;
}

// A deadline equal to the present moment already counts as dead, which matches the processes that
// liveNodes() drops. Nothing is removed here.
bool ClusterState::isAlive(const std::string& node) {
  return redis_.run(kIsAlive, {prefix_ + "nodes"}, {node}).integer == 1;
}

// Succeeds when the lease is free and also when this holder has it already, in which case the
// expiry starts anew. The holder's name is the only proof of ownership, so two processes must
// never share one.
bool ClusterState::acquireLease(const std::string& table, const std::string& holder, Millis ttl) {
  return redis_.run(kAcquire, {key("lease", table)}, {holder, ms(ttl)}).integer == 1;
}

// Unlike acquireLease(), this does not take a lapsed lease again: a missing key differs from the
// holder's name and gives false, even if nobody else has taken the table.
bool ClusterState::renewLease(const std::string& table, const std::string& holder, Millis ttl) {
  return redis_.run(kRenew, {key("lease", table)}, {holder, ms(ttl)}).integer == 1;
}

// The comparison and the deletion are one script. With a separate GET and DEL, the lease could
// lapse and be taken by another process in between, and the DEL would remove the new owner's
// lease.
bool ClusterState::releaseLease(const std::string& table, const std::string& holder) {
  return redis_.run(kDeleteIfHeld, {key("lease", table)}, {holder}).integer == 1;
}

// The answer may be out of date as soon as it arrives; to act on a free lease, go through
// acquireLease().
std::optional<std::string> ClusterState::leaseHolder(const std::string& table) {
  return redis_.command({"GET", key("lease", table)}).textOrNone();
}

// PTTL answers -2 for a missing key and -1 for a key without expiry; both come back as no value.
std::optional<Millis> ClusterState::leaseLeft(const std::string& table) {
  const long long left = redis_.command({"PTTL", key("lease", table)}).integer;
  if (left < 0)
    return std::nullopt;
  return Millis(left);
}

// The answers stand in the order of the tables, and ClusterNode::keep() matches them by index. One
// error reply throws for the whole batch, which the keeper counts as a failed round trip and not
// as lost leases.
std::vector<bool> ClusterState::renewLeases(const std::vector<std::string>& tables,
                                            const std::string& holder, Millis ttl) {
  std::vector<RedisPool::ScriptCall> calls;
  calls.reserve(tables.size());
  for (const std::string& table : tables)
    calls.push_back({{key("lease", table)}, {holder, ms(ttl)}});
  std::vector<bool> held;
  for (const RedisReply& reply : redis_.runBatch(kRenew, calls))
    held.push_back(checked(reply).integer == 1);
  return held;
}

// The score comes from a counter beside the queue, so tickets leave in order of arrival. A ticket
// already waiting keeps its place and gives false. If a and b hold 1 and 2, and a leaves and
// returns, it gets 3 and stands behind b.
bool ClusterState::enqueue(int size, int fee, const std::string& ticket) {
  const std::string queue = queueKey(size, fee);
  return redis_.run(kEnqueue, {queue, queue + ":next"}, {ticket}).integer == 1;
}

// False means that the ticket was not waiting, for instance because claimGroup() has just taken
// it. Redis runs the two one after the other, so a ticket is either withdrawn or claimed, never
// both.
bool ClusterState::dequeue(int size, int fee, const std::string& ticket) {
  return redis_.command({"ZREM", queueKey(size, fee), ticket}).integer == 1;
}

// All or nothing: with 3 tickets waiting and a count of 4 it answers an empty list and removes
// none; with 5 waiting it removes the 4 oldest. Claimed tickets are gone from the queue, so a
// caller that cannot seat them has to enqueue them again, at the end. A count below 1 claims
// nothing.
std::vector<std::string> ClusterState::claimGroup(int size, int fee, int count) {
  return texts(redis_.run(kClaimGroup, {queueKey(size, fee)}, {std::to_string(count)}));
}

long long ClusterState::queueLength(int size, int fee) {
  return redis_.command({"ZCARD", queueKey(size, fee)}).integer;
}

// Checks the account's present seat before the limit, so an account already at this table succeeds
// even when it is full, and only its expiries are renewed. With a limit of 4 and 3 seated, a new
// account gets Reserved with 4 seats, and the next one Full with 4.
ClusterState::SeatReservation ClusterState::reserveSeat(const std::string& table,
                                                        const std::string& account, int limit,
                                                        Millis ttl) {
  RedisReply reply = redis_.run(kReserveSeat, {key("seats", table), key("seated", account)},
                                {account, table, std::to_string(limit), ms(ttl)});
  const long long outcome = at(reply, 0);
  SeatReservation result;
  result.outcome = outcome == 1   ? Seat::Reserved
                   : outcome == 0 ? Seat::Full
                                  : Seat::SeatedElsewhere;
  result.seats = static_cast<int>(at(reply, 1));
  return result;
}

// The account's own mark is deleted only if it still names this table, so a late release does not
// unseat a player who has sat down elsewhere since. The result tells whether the account was among
// the table's seats.
bool ClusterState::releaseSeat(const std::string& table, const std::string& account) {
  return redis_.run(kReleaseSeat, {key("seats", table), key("seated", account)}, {account, table})
             .integer == 1;
}

// In the order the seats were taken: the scores are Redis's time in microseconds at the
// reservation, and renewing a seat leaves its score alone.
std::vector<std::string> ClusterState::seatsAt(const std::string& table) {
  return texts(redis_.command({"ZRANGE", key("seats", table), "0", "-1"}));
}

std::optional<std::string> ClusterState::tableOf(const std::string& account) {
  return redis_.command({"GET", key("seated", account)}).textOrNone();
}

// The accounts are read first because the script needs the key of each one. It removes just those
// listed and does not delete the whole set, so an account that sits down between the read and the
// script keeps its seat.
void ClusterState::releaseAllSeats(const std::string& table) {
  const std::vector<std::string> accounts = seatsAt(table);
  // Both lists must grow in step: the script pairs KEYS[i] with ARGV[i] from 2 on, and position 1
  // holds the seats key and the table.
  std::vector<std::string> keys{key("seats", table)};
  std::vector<std::string> args{table};
  for (const std::string& account : accounts) {
    keys.push_back(key("seated", account));
    args.push_back(account);
  }
  redis_.run(kReleaseAll, keys, args);
}

// Seats the account at the open table, or opens newTable with its lease taken for node. The size
// is also the seat limit. With size 4, the first account opens the table, and the fourth fills it
// and removes the open mark, so a fifth opens another. An open table that is full or has no lease
// is replaced. newTable must be a fresh id, as the script refuses one whose lease exists.
ClusterState::OpenSeat ClusterState::seatAtOpenTable(int size, int fee, const std::string& account,
                                                     const std::string& newTable,
                                                     const std::string& node, Millis seatTtl,
                                                     Millis leaseTtl) {
  const std::string open = prefix_ + "open:" + std::to_string(size) + ":" + std::to_string(fee);
  // The open table's keys go to the script by name, so it is read first; the script starts
  // again when another process changed it in between.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string current = redis_.command({"GET", open}).textOrNone().value_or("");
    // With no open table the script still needs names for its third and fourth keys; the new
    // table's fill the places, and the script does not read them in that role.
    const std::string known = current.empty() ? newTable : current;
    RedisReply reply = redis_.run(
        kSeatAtOpenTable,
        {open, key("seated", account), key("seats", known), key("lease", known),
         key("seats", newTable), key("lease", newTable)},
        {current, account, newTable, node, std::to_string(size), ms(seatTtl), ms(leaseTtl)});
    // A single element is the 'retry' answer. The script gives it before changing anything, so
    // starting again cannot reserve a second seat.
    if (reply.elements.size() == 1)
      continue;
    if (reply.elements.size() != 4)
      throw RedisError("Redis answered a cluster script in an unexpected shape");
    OpenSeat seat;
    // When the account is seated elsewhere, table names the place where it sits, and seats is 0
    // without having been counted.
    seat.outcome = reply.elements[0].integer == 1 ? Seat::Reserved : Seat::SeatedElsewhere;
    seat.table = reply.elements[1].text;
    seat.opened = reply.elements[2].integer == 1;
    seat.seats = static_cast<int>(reply.elements[3].integer);
    return seat;
  }
  throw RedisError("the open table kept changing; no seat was reserved");
}

// Deletes the mark only while it still names this table, so closing an old table leaves a newer
// open one in place. The table's seats and lease are not touched.
bool ClusterState::closeOpenTable(int size, int fee, const std::string& table) {
  return redis_
             .run(kDeleteIfHeld,
                  {prefix_ + "open:" + std::to_string(size) + ":" + std::to_string(fee)}, {table})
             .integer == 1;
}

// The mark has no expiry, so it can name a table whose lease has lapsed; seatAtOpenTable() finds
// that out when it next seats someone.
std::optional<std::string> ClusterState::openTable(int size, int fee) {
  return redis_
      .command({"GET", prefix_ + "open:" + std::to_string(size) + ":" + std::to_string(fee)})
      .textOrNone();
}

// Only the token's hash goes into the key, so the contents of Redis do not show tokens that could
// be presented. Storing the same token again replaces its table and starts the expiry anew.
void ClusterState::putResumeToken(const std::string& token, const std::string& table, Millis ttl) {
  redis_.command({"SET", key("resume", sha256Hex(token)), table, "PX", ms(ttl)});
}

// The hash must have exactly the form that sha256Hex() gives, lowercase hex, or resumeTable() will
// not find the entry.
void ClusterState::putResumeTokenHash(const std::string& tokenHash, const std::string& table,
                                      Millis ttl) {
  redis_.command({"SET", key("resume", tokenHash), table, "PX", ms(ttl)});
}

// Leaves the token in place with its expiry running on, so it can be used again until it lapses or
// dropResumeToken() removes it.
std::optional<std::string> ClusterState::resumeTable(const std::string& token) {
  return redis_.command({"GET", key("resume", sha256Hex(token))}).textOrNone();
}

void ClusterState::dropResumeToken(const std::string& token) {
  redis_.command({"DEL", key("resume", sha256Hex(token))});
}

// The fields and the expiry are set in one script, so a connection lost halfway cannot leave a
// ticket that never lapses.
void ClusterState::putSeatTicket(const std::string& ticket, const SeatTicket& seat, Millis ttl) {
  const std::string k = key("ticket", sha256Hex(ticket));
  redis_.run(kPutTicket, {k}, {seat.table, seat.account, seat.name, ms(ttl)});
}

// Reads and deletes in one script, so when the same ticket is presented twice at once, only one
// caller gets the seat.
std::optional<ClusterState::SeatTicket> ClusterState::takeSeatTicket(const std::string& ticket) {
  RedisReply reply = redis_.run(kTakeTicket, {key("ticket", sha256Hex(ticket))}, {});
  // For a ticket that is unknown, lapsed or already used, the script returns false, which Redis
  // sends as nil and not as an array of three.
  if (reply.elements.size() != 3 || reply.elements[0].isNil())
    return std::nullopt;
  SeatTicket seat;
  seat.table = reply.elements[0].text;
  seat.account = reply.elements[1].text;
  seat.name = reply.elements[2].textOrNone().value_or("");
  return seat;
}

// A set without expiry: adding a name twice changes nothing, and the name outlives the process's
// heartbeats.
void ClusterState::addHolder(const std::string& holder) {
  redis_.command({"SADD", prefix_ + "holders", holder});
}

// In no particular order, and not limited to live processes; isAlive() answers that.
std::vector<std::string> ClusterState::holders() {
  return texts(redis_.command({"SMEMBERS", prefix_ + "holders"}));
}

// The first call makes the mark and gives 0; later calls leave it alone and give its age. Marked
// at 10000 and asked again at 12500, it answers 2500. The ttl counts from the first call and is
// not extended, so once it lapses the count begins again at 0.
Millis ClusterState::orphanedFor(const std::string& table, Millis ttl) {
  return Millis(redis_.run(kOrphaned, {key("orphan", table)}, {ms(ttl)}).integer);
}

void ClusterState::clearOrphan(const std::string& table) {
  redis_.command({"DEL", key("orphan", table)});
}

// SET with NX answers nil when the code is taken, even by the same table, so binding again neither
// succeeds nor extends the expiry.
bool ClusterState::bindRoom(const std::string& code, const std::string& table, Millis ttl) {
  return !redis_.command({"SET", key("room", code), table, "NX", "PX", ms(ttl)}).isNil();
}

std::optional<std::string> ClusterState::roomTable(const std::string& code) {
  return redis_.command({"GET", key("room", code)}).textOrNone();
}

// A code that has lapsed and been bound to another table stays with that table.
bool ClusterState::unbindRoom(const std::string& code, const std::string& table) {
  return redis_.run(kDeleteIfHeld, {key("room", code)}, {table}).integer == 1;
}

// The lease is checked first, then the version, and the write follows in the same script, so a
// process that lost its table cannot overwrite its successor's state. With version 7 stored, 7 or
// lower is Stale and 8 is Written. A missing snapshot counts as version 0, so versions must start
// at 1.
ClusterState::SnapshotWrite ClusterState::saveSnapshot(const std::string& table,
                                                       const std::string& holder,
                                                       std::uint64_t version,
                                                       const std::string& state, Millis ttl) {
  RedisReply reply = redis_.run(kSaveSnapshot, {key("lease", table), key("snapshot", table)},
                                {holder, std::to_string(version), state, ms(ttl)});
  const long long outcome = at(reply, 0);
  SnapshotWrite result;
  result.outcome = outcome == 1 ? Write::Written : outcome == 0 ? Write::Stale : Write::NotHolder;
  result.stored = static_cast<std::uint64_t>(at(reply, 1));
  return result;
}

// The results stand in the order of the saves, and ClusterNode::write() matches them by index. An
// error reply throws for the whole batch; the writer then hands states in again, and one that was
// already stored is answered Stale and changes nothing.
std::vector<ClusterState::SnapshotWrite> ClusterState::saveSnapshots(
    const std::string& holder, const std::vector<SnapshotSave>& saves, Millis ttl) {
  std::vector<RedisPool::ScriptCall> calls;
  calls.reserve(saves.size());
  for (const SnapshotSave& save : saves) {
    calls.push_back({{key("lease", save.table), key("snapshot", save.table)},
                     {holder, std::to_string(save.version), save.state, ms(ttl)}});
  }
  std::vector<SnapshotWrite> writes;
  for (const RedisReply& reply : redis_.runBatch(kSaveSnapshot, calls)) {
    const long long outcome = at(checked(reply), 0);
    SnapshotWrite write;
    write.outcome = outcome == 1 ? Write::Written : outcome == 0 ? Write::Stale : Write::NotHolder;
    write.stored = static_cast<std::uint64_t>(at(reply, 1));
    writes.push_back(write);
  }
  return writes;
}

// Asks for no lease, so any process can read the state. HMGET answers nil for each field that is
// missing, hence the check of both.
std::optional<ClusterState::Snapshot> ClusterState::loadSnapshot(const std::string& table) {
  RedisReply reply = redis_.command({"HMGET", key("snapshot", table), "version", "state"});
  if (reply.elements.size() != 2 || reply.elements[0].isNil() || reply.elements[1].isNil())
    return std::nullopt;
  Snapshot snapshot;
  snapshot.version = std::stoull(reply.elements[0].text);
  snapshot.state = reply.elements[1].text;
  return snapshot;
}

// Works only while the holder still has the lease, so it must come before releaseLease(), as in
// ClusterNode::release(). False also when there was no snapshot to remove.
bool ClusterState::dropSnapshot(const std::string& table, const std::string& holder) {
  return redis_.run(kDropSnapshot, {key("lease", table), key("snapshot", table)}, {holder})
             .integer == 1;
}

}  // namespace ludo::cluster
