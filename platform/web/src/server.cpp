/*
 * Shows a running PC's screen in browser pages and takes their keys and drive actions back to it.
 * No thread is started here: the PC's callbacks, such as key_wanted and busy, run the io_context
 * in short turns, and the sessions' handlers run inside those turns. Handlers leave keys and
 * actions in Impl's queues, which take_input later hands to the PC. In the other direction
 * send_changes compares the screen with the copy last sent and broadcasts the difference. A
 * connection begins as an HttpSession, which gives its socket to a PageSession when a request asks
 * for a WebSocket.
 */
#include "slotdisk/web/server.hpp"

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/controls/controls.hpp"
#include "slotdisk/picture/picture.hpp"
#include "slotdisk/web/page_message.hpp"
#include "screen_update.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <csignal>
#include <deque>
#include <fstream>
#include <ostream>
#include <random>

namespace slotdisk::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The included file supplies the array's initialiser, so the length comes from sizeof and no
// closing zero is relied on.
constexpr unsigned char page_html[] = {
#include "index.inc"
};
constexpr unsigned char page_script[] = {
#include "app.inc"
};
constexpr unsigned char page_style[] = {
#include "style.inc"
};

// About 60 pictures a second while a program writes to the screen.
constexpr auto send_interval = 16ms;
// The longest single wait for a key. A handler that runs ends the wait sooner, and the caller's
// loop then looks at the screen and the queues again.
constexpr auto key_wait = 1s;
// The host is looked at no more often than this while a program computes.
constexpr auto busy_poll_gap = 2ms;
// The most of the server's work (requests, pages) done before the PC goes
// on: whatever arrives, the PC keeps its pace.
constexpr auto work_per_turn = 1ms;
// A second bound on a turn beside work_per_turn: many short handlers end it by count, a few long
// ones by time.
constexpr std::size_t handlers_per_turn = 32;
// Counted from the last drawing, so a changed screen is drawn for /screen.png at most ten times a
// second.
constexpr auto picture_gap = 100ms;
// Keys typed faster than the PC reads them wait here, in order.
constexpr std::size_t max_waiting_keys = 4096;
// Drive and power actions waiting for the PC's next turn; a page that sends
// more than this before the PC takes them is closed.
constexpr std::size_t max_waiting_actions = 16;
// A page that does not keep up with what it is sent is let go.
constexpr std::size_t max_queued_bytes = 8u << 20;
// Compared with the HTTP connections and pages together, as live_connections counts them.
constexpr std::size_t max_connections = 32;
constexpr std::size_t max_request_body = 1024;
// An upload is one diskette image: 1.44M at most.
constexpr std::size_t max_upload_body = 1474560;
constexpr std::size_t max_request_header = 8192;
// Set as each request's reading begins. It covers the header, the body and the answer, and is set
// anew for the next request on the same connection.
constexpr auto request_timeout = 30s;
constexpr auto shutdown_wait = 1s;

// Views the same characters without copying, so the result lasts no longer than the request it
// came from.
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

std::string_view as_text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

// The value of `name` in a request target's query, if any.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
    // With "/drive?token=ab&drive=1" and the name "drive", the pair "token=ab" does not match and
    // is cut off with its &, then "drive=1" gives "1". The first match wins, and the value comes
    // back still percent-encoded.
    const auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The = must follow the name directly, so "drives=1" is no match for "drive". The size
        // test comes first because pair[name.size()] has to exist.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Without a ? find gives npos, and substr then keeps the whole target.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// A drive's number as a query gives it, 0 to 3; -1 for anything else.
int drive_number(std::optional<std::string_view> text) {
    // Exactly one digit is taken: "2" gives 2, while "", "02" and "4" give -1.
    return text && text->size() == 1 && (*text)[0] >= '0' && (*text)[0] <= '3' ? (*text)[0] - '0' : -1;
}

// A query value's %XX and + undone; nullopt when it is not well formed.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            // Both digits must be there before they are read: "%4" at the end of the text is
            // refused, while "%41" just fits.
            if (i + 2 >= text.size()) return std::nullopt;
            unsigned value = 0;
            for (int k = 1; k <= 2; ++k) {
                const char h = text[i + k];
                // Each digit moves the one before it up four bits: for "%2F" value goes 0, 2, then
                // 2 * 16 + 15 = 47, the code of "/".
                value <<= 4;
                if (h >= '0' && h <= '9') value |= unsigned(h - '0');
                else if (h >= 'a' && h <= 'f') value |= unsigned(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') value |= unsigned(h - 'A' + 10);
                else return std::nullopt;
            }
            out += char(value);
            // Passes the two digits; the loop's own ++i passes the %.
            i += 2;
        }
    }
    return out;
}

// Takes as long whatever the first differing byte, so the token cannot be
// guessed a byte at a time (its length is no secret).
bool same_secret(std::string_view given, std::string_view secret) {
    // An empty secret matches nothing, not even an empty token.
    if (given.size() != secret.size() || secret.empty()) return false;
    unsigned char diff = 0;
    // Differences gather in diff with no early exit, which keeps the time independent of where the
    // first one lies.
    for (std::size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

// A host as a browser names it: a number or localhost, never a name a
// stranger's DNS could point here.
bool host_is_address(std::string_view host) {
    // An IPv6 host stands in brackets because its own colons would be taken for the port's:
    // "[::1]:8080" leaves "::1" to be checked.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        boost::system::error_code ec;
        net::ip::make_address_v6(std::string(host.substr(1, close - 1)), ec);
        return !ec;
    }
    const std::string name(host.substr(0, host.find(':')));
    if (name == "localhost") return true;
    boost::system::error_code ec;
    net::ip::make_address_v4(name, ec);
    return !ec;
}

// Constant once made and held by shared pointers, so a broadcast puts the same bytes in every
// page's queue without a copy for each.
struct Outgoing {
    std::string data;
    bool binary = false;
};
using OutgoingPtr = std::shared_ptr<const Outgoing>;

OutgoingPtr text_message(std::string s) { return std::make_shared<const Outgoing>(Outgoing{std::move(s), false}); }
OutgoingPtr binary_message(std::string s) { return std::make_shared<const Outgoing>(Outgoing{std::move(s), true}); }

// The lead byte gives the length of each character, and the bytes after it must have the form
// 10xxxxxx. For C3 A9, C3 >> 5 is 6, so n is 2, and A9 & C0 is 80, so the pair passes.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A stray continuation byte gives n = 0. The size is checked here too, before the loop
        // below reads s[i + k].
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

class PageSession;
class HttpSession;

// The state the server and its sessions share. The sessions' handlers change it while poll, wait
// or shut_down runs io, so it needs no locks as long as those are called from one thread.
struct Server::Impl {
    Impl(Pc& p, controls::Controls& c, ServerOptions o, std::ostream& l)
        : pc(p), controls(c), log(l), options(std::move(o)), font(picture::load_font()) {}

    Pc& pc;
    controls::Controls& controls;
    std::ostream& log;
    ServerOptions options;
    picture::Font font;
    // Filled once by the constructor and copied into the answer to each GET of "/".
    std::string html;  // the page, its token filled in
    // The port really bound, read back by listen; it differs from options.port when that is 0.
    std::uint16_t port = 0;

    // Weak, since a session is kept alive by its own pending handlers. An entry expires when the
    // last of them is done, and live_connections or shut_down then removes it.
    std::vector<std::weak_ptr<PageSession>> pages;
    std::vector<std::weak_ptr<HttpSession>> requests;
    int pages_opened = 0;

    // A break waits in the same queue as the keys, so it keeps its place among them, but goes to
    // press_break rather than into the keyboard buffer.
    struct WaitingKey {
        Keystroke key;
        bool ctrl_break = false;
    };
    std::deque<WaitingKey> keys;
    // Set while keys are being dropped, so the loss is told once and not for each key. The next
    // key that finds room clears it.
    bool keys_overflowed = false;
    // Filled by page_message and upload, emptied by take_input. The handlers do not act on the
    // drives or the power themselves.
    std::deque<PageMessage> actions;
    // Set by the signal handler and acted on at the next take_input, outside the handler.
    bool stop = false;
    // A line a stranger can cause (a connection refused) at most once a second.
    Steady::time_point last_refusal_line{};
    // Refusals since the last line about them; the timer's line gives this number and sets it back
    // to 0.
    std::size_t refusals_left_out = 0;
    bool refusal_count_due = false;
    // Set from the moment the PC halts until it restarts; take_input throws waiting keys away
    // meanwhile.
    bool halted = false;

    // The screen the open pages hold. Differences are taken against it, so it may change only
    // together with a broadcast.
    Shown sent;
    bool sent_once = false;
    // The value of controls.generation() when the state was last broadcast; a different one means
    // the drives' state goes out again.
    std::uint64_t controls_generation = 0;
    bool controls_sent = false;
    Steady::time_point last_send{};
    Steady::time_point last_busy_poll{};
    Steady::time_point last_bell{};
    EmptyPolls empty_polls;
    std::optional<Steady::time_point> changed_since;  // the first change not yet sent

    // After everything the sessions' handlers use: the handlers go first.
    net::io_context io{1};
    // These are built on io, so they are declared after it and destroyed before it.
    tcp::acceptor acceptor{io};
    net::signal_set signals{io};
    net::steady_timer refusal_timer{io};

    void note(const std::string& line);
    void note_refusal();
    void listen();
    void accept();
    std::size_t live_connections();
    http::response<http::string_body> respond(const http::request<http::string_body>& request);
    http::response<http::string_body> upload(const http::request<http::string_body>& request);
    bool authorised(const http::request<http::string_body>& request) const;
    bool same_origin(const http::request<http::string_body>& request) const;
    void open_page(tcp::socket socket, http::request<http::string_body> request);
    void page_message(PageSession& page, PageMessage message);
    std::string state_json(const std::vector<std::string>& images);
    std::vector<std::string> listed_images();
    void send_state(PageSession& page);
    void broadcast_state();
    void broadcast(const OutgoingPtr& message);
    void send_changes(bool now);
    void take_input();
    void wait(Steady::duration d);
    void poll();
    void shut_down();
    Shown take_shown();
    std::string screen_png();

    // The last picture drawn and the screen it shows: pulled again and
    // again, an unchanged screen is drawn once.
    std::optional<Shown> png_shows;
    std::string png;
    Steady::time_point png_drawn{};
    // When a picture of the screen as it is now may be drawn.
    Steady::time_point next_picture_at() {
        // The clock's epoch, which lies in the past, so the stored picture is given out without a
        // wait.
        if (png_shows && *png_shows == take_shown()) return {};
        return png_drawn + picture_gap;
    }
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// An answer in one line that also ends the connection: write() sees keep_alive off and shuts down
// sending once the text has gone.
Response plain_response(const Request& request, http::status status, std::string_view text) {
    Response r{status, request.version()};
    r.set(http::field::content_type, "text/plain; charset=utf-8");
    r.set(http::field::cache_control, "no-store");
    r.body() = std::string(text) + "\n";
    r.keep_alive(false);
    // Sets the content length from the body, so it comes after the body is filled in.
    r.prepare_payload();
    return r;
}

}  // namespace

// One page's WebSocket: what it sends is read one message at a time;
// what it is sent waits in order, one write at a time.
class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    PageSession(Server::Impl& impl, tcp::socket socket, int number)
        : impl_(impl), ws_(std::move(socket)), number_(number) {}

    void start(Request request) {
        // The timeouts and the size limit are set before the handshake begins, so they hold from
        // the first message on. The lambda's shared pointer keeps the session alive until the
        // handshake ends.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(max_page_message);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    int number() const { return number_; }
    // True from a finished handshake until either side begins to end the connection. A page that
    // is closing takes no more messages, even while its queue still drains.
    bool open() const { return open_ && !closing_; }
    std::string name() const { return "page " + std::to_string(number_); }

    void send(const OutgoingPtr& message) {
        if (!open()) return;
        // Counts the bytes waiting and those being written; they are taken off when their write
        // ends. A page whose unsent messages would pass 8 << 20 = 8388608 bytes is dropped.
        queued_bytes_ += message->data.size();
        if (queued_bytes_ > max_queued_bytes) return drop("does not keep up");
        queue_.push_back(message);
        // With a write under way, its handler goes on to this message. Starting another here would
        // put two writes on the stream at once, which Beast does not allow.
        if (!writing_) write_next();
    }

    // Ends the connection once what is queued has gone.
    void close_when_sent(websocket::close_code code) {
        if (!open()) return;
        // From here on open() is false, so nothing more joins the queue. write_next sends the
        // close once the queue is empty.
        closing_ = true;
        close_code_ = code;
        if (!writing_) write_next();
    }

    // Ends the connection at once, saying why.
    void drop(std::string_view why) {
        if (!open()) return;
        impl_.note(name() + " " + std::string(why) + "; its connection closed");
        // Set after the note and before the socket closes, so on_read finds the page no longer
        // open and does not report the same ending again.
        closing_ = true;
        beast::error_code ignored;
        // Closing the socket ends the pending read and write with an error. Their handlers then
        // let go of the session.
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // The images this page was last sent, in its list's order: it inserts
    // one by its place there, whatever the name's length.
    std::vector<std::string> listed;

private:
    void on_accept(beast::error_code ec) {
        if (ec) {
            impl_.note(name() + " failed to connect: " + ec.message());
            return;
        }
        // Must come before the sends below, as send() discards what is given to a page that is not
        // open.
        open_ = true;
        impl_.pages.push_back(weak_from_this());
        impl_.note(name() + " connected");
        // One kind byte and then the glyphs' bytes, in the order the font holds them.
        std::string font(1, char(screen_update_kind::font));
        for (const auto& glyph : impl_.font.glyphs) font.append(glyph.begin(), glyph.end());
        send(binary_message(std::move(font)));
        impl_.send_state(*this);
        // The screen last broadcast, not the PC's present one: the next broadcast holds only what
        // differs from `sent`, so a new page must start from the same cells as the others.
        send(binary_message(screen_update(impl_.sent, impl_.sent, true)));
        read();
    }

    // Each read is started after the message before it has been dealt with, so a page's messages
    // are taken in the order they came.
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    // The errors that mean the other side went away in the ordinary course; they are logged as a
    // plain close, without the error's text.
    static bool ended_by_the_page(beast::error_code ec) {
        return ec == websocket::error::closed || ec == net::error::eof || ec == net::error::connection_reset ||
               ec == net::error::not_connected || ec == net::error::broken_pipe ||
               ec == net::error::connection_aborted;
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            // Taken before open_ is cleared: an ending that this side began has been logged
            // already and is passed over below.
            const bool was_open = open();
            open_ = false;
            if (!was_open || ec == net::error::operation_aborted) return;
            if (ec == websocket::error::message_too_big)
                impl_.note(name() + " sent a message too long; its connection closed");
            else if (ended_by_the_page(ec))
                impl_.note(name() + " closed");
            else
                impl_.note(name() + " gone: " + ec.message());
            return;
        }
        // What a page sends after its close has begun is thrown away.
        if (closing_) return;
        std::string error;
        std::optional<PageMessage> message;
        if (!ws_.got_text())
            error = "a binary message";
        else
            message = parse_page_message(beast::buffers_to_string(buffer_.data()), error);
        // The text has been copied out by now. Left in the buffer, it would stand before the next
        // message.
        buffer_.consume(buffer_.size());
        if (!message) {
            impl_.note(name() + " sent a message that is not one of its kinds (" + error + "); its connection closed");
            close_when_sent(websocket::close_code::policy_error);
            // Reading on takes the other side's close.
            ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code, std::size_t) {});
            return;
        }
        // This may drop the page for sending too much, hence the test of open() before reading on.
        impl_.page_message(*this, std::move(*message));
        if (open()) read();
    }

    // Sends the front of the queue, and its handler calls back here until the queue is empty.
    // Callers make sure that no write is under way.
    void write_next() {
        if (queue_.empty()) {
            if (closing_ && open_) {
                // Cleared so that the close is sent once; writing_ stays set while it is on its
                // way, which keeps another write from starting.
                open_ = false;
                writing_ = true;
                ws_.async_close(close_code_, [self = shared_from_this()](beast::error_code) { self->writing_ = false; });
            }
            return;
        }
        writing_ = true;
        // The handler holds this pointer too: net::buffer only points at the bytes, which must
        // last until the write ends.
        const OutgoingPtr message = queue_.front();
        // Applies to the message about to be written, so it is set anew each time: screens and
        // fonts are binary, the JSON is text.
        ws_.binary(message->binary);
        ws_.async_write(net::buffer(message->data), [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            self->queued_bytes_ -= message->data.size();
            // The message stayed at the front while it was being written and leaves only now, with
            // its bytes taken off the count.
            self->queue_.pop_front();
            if (ec) {
                // After a failed write the rest of the queue has nowhere to go, so it is cleared
                // and the chain of writes ends.
                self->open_ = false;
                self->queue_.clear();
                return;
            }
            self->write_next();
        });
    }

    Server::Impl& impl_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    int number_;
    // open_ lasts from the handshake to the end of the connection, closing_ is set when this side
    // ends it, and writing_ is set while a write or the close is under way.
    bool open_ = false, closing_ = false, writing_ = false;
    websocket::close_code close_code_ = websocket::close_code::normal;
    std::deque<OutgoingPtr> queue_;
    std::size_t queued_bytes_ = 0;
};

// One HTTP connection: requests one after another, or the upgrade of one
// to a page's WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::Impl& impl, tcp::socket socket) : impl_(impl), stream_(std::move(socket)) {}

    void read() {
        // A parser takes a single message, so each request gets a new one. buffer_ is kept, as it
        // may already hold the start of the next request.
        parser_.emplace();
        // The parser weighs a stated length against this as the header ends;
        // all but an upload are held to max_request_body there.
        parser_->body_limit(max_upload_body);
        parser_->header_limit(max_request_header);
        stream_.expires_after(request_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

private:
    // An upload's body may be a diskette image, once its header shows the
    // token, the page's own origin and a size that fits.
    void on_header(beast::error_code ec) {
        // The header was not finished, so there is no request to answer and an empty one stands in
        // for it. Other errors end the session without an answer.
        if (ec == http::error::body_limit)
            return write(plain_response(Request{}, http::status::payload_too_large, "Too large"));
        if (ec) return;
        const Request& request = parser_->get();
        const auto length = parser_->content_length();
        // Token and origin are checked on the header alone, so a client without them is refused
        // before its image is read.
        if (request.method() == http::verb::post && path_of(sv(request.target())) == "/upload") {
            if (!impl_.authorised(request) || !impl_.same_origin(request))
                return write(plain_response(request, http::status::forbidden, "Forbidden"));
        } else {
            // A stated length is refused here with an answer. A body without one is held to the
            // lowered limit while it is read, and passing that ends the connection in on_read.
            if (length && *length > max_request_body)
                return write(plain_response(request, http::status::payload_too_large, "Too large"));
            parser_->body_limit(max_request_body);
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return;
        Request request = parser_->release();
        // An upgrade must pass the token, then the origin, then the path. A plain request goes to
        // respond, which makes its own checks.
        if (websocket::is_upgrade(request)) {
            if (!impl_.authorised(request)) return write(plain_response(request, http::status::forbidden, "Forbidden"));
            if (!impl_.same_origin(request)) {
                impl_.note("a WebSocket from another origin refused");
                return write(plain_response(request, http::status::forbidden, "Forbidden"));
            }
            if (path_of(sv(request.target())) != "/ws")
                return write(plain_response(request, http::status::not_found, "Not found"));
            // The WebSocket stream has timeouts of its own, set in PageSession::start, so the 30
            // seconds of the HTTP request are lifted before the socket is handed on.
            stream_.expires_never();
            impl_.open_page(stream_.release_socket(), std::move(request));
            return;
        }
        // A picture of a changed screen waits for its turn: drawing one takes
        // the PC's time, so a client pulling again and again gets ten a second.
        if (path_of(sv(request.target())) == "/screen.png" && impl_.authorised(request)) {
            // Nothing is held up when the screen is unchanged. If it was drawn 40 ms ago and has
            // changed since, the answer comes 60 ms from now.
            if (const auto at = impl_.next_picture_at(); at > Steady::now()) {
                // The request moves into shared storage because it must outlive this call; the
                // timer's handler answers it, drawing the screen as it is by then.
                auto waiting = std::make_shared<Request>(std::move(request));
                timer_.expires_at(at);
                timer_.async_wait([self = shared_from_this(), waiting](beast::error_code ec) {
                    if (!ec) self->write(self->impl_.respond(*waiting));
                });
                return;
            }
        }
        write(impl_.respond(request));
    }

    void write(Response response) {
        // Held by the handler as well, since the response must stay in place until it is wholly
        // written.
        auto shared = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            if (ec) return;
            // Reading on starts the next request with a new parser and new limits. Otherwise
            // sending is shut down and the session goes with its last handler.
            if (shared->keep_alive()) return self->read();
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    Server::Impl& impl_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    net::steady_timer timer_{stream_.get_executor()};
};

// --- the server ------------------------------------------------------------------

void Server::Impl::listen() {
    boost::system::error_code ec;
    // Names are not looked up: the address must be a number, so "localhost" is refused here.
    const auto address = net::ip::make_address(options.address, ec);
    if (ec) throw ListenError("\"" + options.address + "\" is not an IP address");
    const tcp::endpoint endpoint(address, options.port);
    const std::string where = (address.is_v6() ? "[" + options.address + "]" : options.address) + ":" +
                              std::to_string(options.port);
    // Each step runs only if those before it worked, so ec holds the first failure when it is
    // reported.
    acceptor.open(endpoint.protocol(), ec);
    // Lets the server bind its port again soon after a run ended, while old connections still
    // linger in the system. It has to be set before bind.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (ec == net::error::address_in_use)
        throw ListenError("cannot listen on " + where + ": the port is in use (--listen ADDR:PORT picks another)");
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw ListenError("cannot listen on " + where + ": " + ec.message());
    // With port 0 the system chooses a free one, so the number is asked of the bound socket.
    port = acceptor.local_endpoint().port();
    signals.add(SIGINT);
    signals.add(SIGTERM);
    // The terminal closed: as CTRL-C, the drives saved; unless the run was
    // started to outlive it (nohup).
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) signals.add(SIGHUP);
    // Runs in one of the server's turns, not in the signal's own context, and only leaves word for
    // take_input.
    signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) stop = true;
    });
    accept();
}

std::size_t Server::Impl::live_connections() {
    // Expired entries are sessions whose last handler has finished; they go first so that they do
    // not count against the limit.
    std::erase_if(pages, [](const auto& p) { return p.expired(); });
    std::erase_if(requests, [](const auto& p) { return p.expired(); });
    return pages.size() + requests.size();
}

// A line that cannot be written (standard error closed) is dropped, and
// the next one tried again.
void Server::Impl::note(const std::string& line) {
    log << "slotdisk serve: " << line << "\n" << std::flush;
    // A failed write leaves the stream in an error state that would swallow the lines after it.
    log.clear();
}

void Server::Impl::note_refusal() {
    const auto now = Steady::now();
    // With refusals at 0, 0.2 and 0.5 s, the first is logged at once, the other two are counted,
    // and the timer's line at 1 s says 2 more were refused.
    if (now - last_refusal_line >= 1s) {
        last_refusal_line = now;
        note("too many connections; one refused");
        return;
    }
    ++refusals_left_out;
    // One timer serves the whole second; later refusals only add to the count.
    if (refusal_count_due) return;
    refusal_count_due = true;
    refusal_timer.expires_at(last_refusal_line + 1s);
    refusal_timer.async_wait([this](beast::error_code ec) {
        refusal_count_due = false;
        if (ec || refusals_left_out == 0) return;
        note("too many connections; " + std::to_string(refusals_left_out) + " more refused in the last second");
        refusals_left_out = 0;
        // The line with the count starts a quiet second of its own, so the next refusal does not
        // add a line straight after it.
        last_refusal_line = Steady::now();
    });
}

void Server::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // A closed acceptor ends the chain; after any other outcome the call at the end starts the
        // next accept.
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            // Above the limit no session is made, and the socket closes as the handler returns.
            if (live_connections() >= max_connections) {
                note_refusal();
            } else {
                auto session = std::make_shared<HttpSession>(*this, std::move(socket));
                requests.push_back(session);
                session->read();
            }
        }
        accept();
    });
}

bool Server::Impl::authorised(const Request& request) const {
    const auto token = query_value(sv(request.target()), "token");
    return token && same_secret(*token, options.token);
}

// The page's own origin is the host it was loaded from; a page of any other
// site (or a name that only resolves here) is refused.
bool Server::Impl::same_origin(const Request& request) const {
    const auto origin = request.find(http::field::origin);
    const auto host = request.find(http::field::host);
    if (origin == request.end() || host == request.end()) return false;
    return host_is_address(sv(host->value())) && sv(origin->value()) == "http://" + std::string(sv(host->value()));
}

Response Server::Impl::respond(const Request& request) {
    // Comes before the path is looked at, so without the token a path that exists and one that
    // does not get the same answer.
    if (!authorised(request)) return plain_response(request, http::status::forbidden, "Forbidden");
    const std::string_view path = path_of(sv(request.target()));
    if (request.method() == http::verb::post && path == "/upload") return upload(request);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return plain_response(request, http::status::method_not_allowed, "Only GET");
    std::string attachment = "screen.png";
    std::string_view type;
    std::string body;
    if (path == "/") {
        type = "text/html; charset=utf-8";
        body = html;
    } else if (path == "/app.js") {
        type = "text/javascript; charset=utf-8";
        body = as_text(page_script, sizeof page_script);
    } else if (path == "/style.css") {
        type = "text/css; charset=utf-8";
        body = as_text(page_style, sizeof page_style);
    } else if (path == "/drive") {
        const auto file = controls.image_file(drive_number(query_value(sv(request.target()), "drive")));
        if (!file) return plain_response(request, http::status::not_found, "No diskette in that drive");
        std::ifstream in(*file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), {});
        // A file that could not be opened leaves the stream failed without an end of file, which
        // sets it apart from an empty image.
        if (!in && !in.eof()) return plain_response(request, http::status::internal_server_error, "Cannot read the image");
        type = "application/octet-stream";
        attachment = controls::safe_image_name(file->filename().string());
    } else if (path == "/screen.png") {
        // Drawing may throw; the client is then given the reason, and the exception does not reach
        // the loop that runs the handlers.
        try {
            body = screen_png();
            type = "image/png";
        } catch (const std::exception& e) {
            return plain_response(request, http::status::internal_server_error, e.what());
        }
    } else {
        return plain_response(request, http::status::not_found, "Not found");
    }
    Response r{http::status::ok, request.version()};
    r.set(http::field::content_type, std::string(type));
    r.set(http::field::cache_control, "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    // The page's address carries the token, and this keeps the browser from passing that address
    // on as a referrer.
    r.set("Referrer-Policy", "no-referrer");
    r.set("X-Frame-Options", "DENY");
    // Scripts, styles and connections may come from this server alone, which is why the page's
    // script and style are separate paths and not inline.
    r.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    if (path == "/screen.png" || path == "/drive")
        r.set(http::field::content_disposition, "attachment; filename=\"" + attachment + "\"");
    r.keep_alive(request.keep_alive());
    // HEAD has the length a GET would have but no body, so the length is set by hand;
    // prepare_payload would take it from the empty body.
    if (request.method() == http::verb::head) {
        r.content_length(body.size());
    } else {
        r.body() = std::move(body);
        r.prepare_payload();
    }
    return r;
}

// The image goes into the machine folder under a new name, then into the
// drive the page named (none: "drive" left out).
Response Server::Impl::upload(const Request& request) {
    const auto name = percent_decoded(query_value(sv(request.target()), "name").value_or(""));
    const auto drive_text = query_value(sv(request.target()), "drive");
    // Left out, the drive is -1 and the image is only stored. A drive that was given but is bad is
    // refused before anything is stored.
    const int drive = drive_text ? drive_number(drive_text) : -1;
    if (drive_text && (drive < 0 || drive >= controls.drive_count()))
        return plain_response(request, http::status::bad_request, "This PC has no such drive");
    if (!name) return plain_response(request, http::status::bad_request, "The name is not well formed");
    const std::string& body = request.body();
    const auto added = controls.add_image(
        *name, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    // A refused image is answered with 422, and the body still carries the message saying why.
    Response r{added.done ? http::status::ok : http::status::unprocessable_entity, request.version()};
    r.set(http::field::content_type, "application/json");
    r.set(http::field::cache_control, "no-store");
    r.body() = "{\"name\":" + json_string(added.name) + ",\"message\":" + json_string(added.message) + "}";
    r.keep_alive(request.keep_alive());
    r.prepare_payload();
    // The insertion is queued like a page's own and happens at the PC's next turn, after this
    // answer is made. With 16 actions waiting the image stays stored but is not inserted, and the
    // message says so.
    if (added.done && drive >= 0) {
        PageMessage insert;
        insert.type = PageMessage::Type::insert;
        insert.drive = drive;
        insert.image = added.name;
        if (actions.size() < max_waiting_actions)
            actions.push_back(std::move(insert));
        else
            controls.say(controls::drive_letter(drive) + ": " + added.name + " not inserted: the PC has more to do");
    }
    return r;
}

void Server::Impl::open_page(tcp::socket socket, Request request) {
    // Nothing but the handshake's handler holds the new page at first; it joins the list of pages
    // once the handshake succeeds.
    auto page = std::make_shared<PageSession>(*this, std::move(socket), ++pages_opened);
    page->start(std::move(request));
}

void Server::Impl::page_message(PageSession& page, PageMessage message) {
    switch (message.type) {
    case PageMessage::Type::key:
    case PageMessage::Type::ctrl_break:
        // Too many keys cost only the further keys, while too many actions, below, cost the page
        // its connection.
        if (keys.size() >= max_waiting_keys) {
            if (!keys_overflowed) {
                note("more keys wait than the PC reads; further ones dropped");
                controls.say("keys came faster than the PC reads them: some were dropped");
            }
            keys_overflowed = true;
            return;
        }
        keys_overflowed = false;
        keys.push_back({{message.ascii, message.scan}, message.type == PageMessage::Type::ctrl_break});
        return;
    case PageMessage::Type::list: send_state(page); return;
    case PageMessage::Type::insert:
        // The index counts in the list this page was last sent, so it is checked against that copy
        // and not against the folder as it is now.
        if (message.index >= page.listed.size()) {
            // Not a name the server offered this page: it is sent the list again.
            controls.say(controls::drive_letter(message.drive) + ": that image is not in the page's list");
            send_state(page);
            return;
        }
        // The name is looked up now, because a new list may replace page.listed before the PC
        // takes the action.
        message.image = page.listed[message.index];
        break;
    default: break;
    }
    if (actions.size() >= max_waiting_actions) return page.drop("sends more than the PC takes");
    actions.push_back(std::move(message));
}

std::vector<std::string> Server::Impl::listed_images() {
    std::vector<std::string> names = controls.images();
    // A name that is not UTF-8 is left out before the list is kept or sent, so the page's indexes
    // and page.listed agree.
    std::erase_if(names, [](const std::string& name) { return !valid_utf8(name); });  // JSON is UTF-8
    return names;
}

// Gives text such as
// {"type":"state","drives":[{"letter":"A","image":"a.img","protected":false}],"images":["a.img"],
// and so on. An image name in a drive that is not UTF-8 becomes "?", so the drive still shows as
// filled.
std::string Server::Impl::state_json(const std::vector<std::string>& images) {
    const auto drives = controls.drives();
    std::string s = "{\"type\":\"state\",\"drives\":[";
    bool first = true;
    for (const auto& d : drives) {
        s += first ? "" : ",";
        first = false;
        s += "{\"letter\":" + json_string(std::string(1, d.letter)) +
             ",\"image\":" + json_string(valid_utf8(d.image) ? d.image : "?") +
             ",\"protected\":" + (d.write_protected ? "true" : "false") + "}";
    }
    s += "],\"images\":[";
    first = true;
    for (const auto& name : images) {
        s += (first ? "" : ",") + json_string(name);
        first = false;
    }
    const std::string message(controls.last_message());
    const std::string status = controls::drives_status(drives);
    s += "],\"status\":" + json_string(valid_utf8(status) ? status : "") +
         ",\"message\":" + json_string(valid_utf8(message) ? message : "") +
         ",\"message_number\":" + std::to_string(controls.last_message_number()) + "}";
    return s;
}

void Server::Impl::send_state(PageSession& page) {
    // Kept and sent from the same list, since an insert message names its image by its place in
    // it.
    page.listed = listed_images();
    page.send(text_message(state_json(page.listed)));
}

void Server::Impl::broadcast_state() {
    // The folder is listed once for all pages, and each one's copy is replaced along with the
    // message it is sent.
    std::vector<std::string> images = listed_images();
    const OutgoingPtr message = text_message(state_json(images));
    for (const auto& weak : pages)
        if (const auto page = weak.lock()) {
            page->listed = images;
            page->send(message);
        }
}

void Server::Impl::broadcast(const OutgoingPtr& message) {
    for (const auto& weak : pages)
        if (const auto page = weak.lock()) page->send(message);
}

Shown Server::Impl::take_shown() {
    const Video& video = pc.video();
    const picture::TextScreen screen = picture::text_screen(video);
    Shown s;
    s.cells = screen.cells;
    s.mode = video.mode();
    s.mono = screen.mono;
    // Only the low four bits count: 0x1F gives 0x0F. On a mono screen the border is fixed at 0, so
    // a new border colour there is not taken for a change.
    s.border = screen.mono ? 0 : std::uint8_t(video.border_colour() & 0x0F);
    s.cursor_row = std::uint8_t(screen.cursor_row);
    s.cursor_col = std::uint8_t(screen.cursor_col);
    s.cursor_start = screen.cursor.start;
    s.cursor_end = screen.cursor.end;
    return s;
}

std::string Server::Impl::screen_png() {
    Shown shown = take_shown();
    if (!png_shows || !(*png_shows == shown)) {
        // Drawn before png_shows is set: if the drawing throws, the stored picture and the screen
        // it stands for still match.
        const auto bytes = controls.screen_png();
        png.assign(bytes.begin(), bytes.end());
        png_shows = std::move(shown);
        png_drawn = Steady::now();
    }
    return png;
}

// What changed since the pages were last sent anything; at most every
// send_interval unless `now`.
void Server::Impl::send_changes(bool now) {
    const auto t = Steady::now();
    if (!now && t - last_send < send_interval) return;
    // Moved on even when nothing turns out to have changed, so the comparison of screens is held
    // to the interval as well.
    last_send = t;
    const Shown shown = take_shown();
    // The look just taken covers all changes so far; the next one starts the count anew for
    // screen_changed.
    changed_since.reset();
    if (!sent_once || !(shown == sent)) {
        // A page that came before the first look was sent a blank screen: all of it now.
        broadcast(binary_message(screen_update(sent, shown, !sent_once)));
        // Follows the broadcast, which needed the old copy to find the differences.
        sent = shown;
        sent_once = true;
    }
    const std::uint64_t generation = controls.generation();
    if (!controls_sent || generation != controls_generation) {
        controls_generation = generation;
        controls_sent = true;
        broadcast_state();
    }
}

// Keys into the PC's buffer as it has room; the panel's actions. A reset or
// power-off ends the running code by throwing.
void Server::Impl::take_input() {
    if (stop) {
        // Cleared before the power-off, which may leave by throwing; the request would otherwise
        // be met again at the next turn.
        stop = false;
        controls.say("CTRL-C on the server: power off");
        controls.power_off();
    }
    while (!actions.empty()) {
        // Taken off the queue before it is carried out, so an action that throws is not repeated
        // when the queue is next looked at.
        const PageMessage a = std::move(actions.front());
        actions.pop_front();
        switch (a.type) {
        case PageMessage::Type::reset: controls.restart();
        case PageMessage::Type::power_off: controls.power_off();
        case PageMessage::Type::insert: controls.insert(a.drive, a.image); break;
        case PageMessage::Type::eject: controls.eject(a.drive); break;
        case PageMessage::Type::protect: controls.set_protection(a.drive, a.on); break;
        default: break;
        }
    }
    Keyboard& keyboard = pc.machine().keyboard();
    // Nothing reads the keyboard on a halted PC, and keys typed meanwhile are not kept for the
    // time after a restart.
    if (halted) keys.clear();
    // Moves no more than the buffer has room for; the rest keep their order here until the PC has
    // read some. A break waits for room in the same way.
    while (!keys.empty() && keyboard.size() < Keyboard::capacity) {
        const WaitingKey k = keys.front();
        keys.pop_front();
        if (k.ctrl_break)
            pc.machine().press_break();
        else
            keyboard.push(k.key);
    }
}

// A failure in serving one request or page (a folder that cannot be read)
// is said and the machine runs on.
void Server::Impl::wait(Steady::duration d) {
    try {
        // An io_context that has run out of work stays stopped, and run_one_for would return at
        // once without restart().
        if (io.stopped()) io.restart();
        // Runs at most one handler, then returns so that the caller can look at the queues. With
        // none ready it sleeps for up to d.
        io.run_one_for(d);
    } catch (const std::exception& e) {
        note(e.what());
    }
}

void Server::Impl::poll() {
    try {
        if (io.stopped()) io.restart();
        const auto until = Steady::now() + work_per_turn;
        // Runs only handlers that are ready and does not sleep. The time is looked at after each
        // handler, so one that is long can overrun work_per_turn but is the last of its turn.
        for (std::size_t n = 0; n < handlers_per_turn && io.poll_one() > 0 && Steady::now() < until; ++n) {
        }
    } catch (const std::exception& e) {
        note(e.what());
    }
}

// Each page's queue ends with the last screen, then the "off" message, then the close. The sending
// runs in the loop below, for at most shutdown_wait.
void Server::Impl::shut_down() {
    try {
        send_changes(true);
    } catch (...) {
    }
    broadcast(text_message("{\"type\":\"off\"}"));
    for (const auto& weak : pages)
        if (const auto page = weak.lock()) page->close_when_sent(websocket::close_code::going_away);
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    const auto deadline = Steady::now() + shutdown_wait;
    for (;;) {
        // A page that has begun to close no longer counts as open, so it leaves the list at once;
        // its pending handlers keep the session alive while it sends the rest.
        std::erase_if(pages, [](const auto& p) {
            const auto page = p.lock();
            return !page || !page->open();
        });
        if (Steady::now() >= deadline) break;
        if (io.stopped()) io.restart();
        // Returns 0 when no work is left or the time is up. Until then each pass runs one handler,
        // which carries the queued messages and closes onward.
        if (io.run_one_for(deadline - Steady::now()) == 0 && pages.empty()) break;
    }
}

// --- Server ----------------------------------------------------------------------

std::string random_token() {
    std::random_device device;
    std::string token;
    static constexpr char hex[] = "0123456789abcdef";
    // Four words of 32 bits, each written as eight hex digits from the top down, give 32
    // characters: 0x1234abcd becomes "1234abcd".
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = device();
        for (int shift = 28; shift >= 0; shift -= 4) token += hex[(word >> shift) & 15];
    }
    return token;
}

ServerOptions parse_listen(const std::string& text) {
    ServerOptions o;
    std::string address = text, port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos) throw std::invalid_argument("an IPv6 address in brackets lacks its ]");
        address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') throw std::invalid_argument("a port follows the address after a colon");
            port = text.substr(close + 2);
        }
    } else if (const auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    boost::system::error_code ec;
    net::ip::make_address(address, ec);
    if (ec) throw std::invalid_argument("\"" + address + "\" is not an IP address");
    o.address = address;
    if (!port.empty()) {
        // The length and the digits are checked before stoul, which therefore can neither throw
        // nor overflow; "99999" gets that far and fails the range.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535)
            throw std::invalid_argument("the port is a number from 0 to 65535");
        o.port = std::uint16_t(std::stoul(port));
    } else if (text.ends_with(':')) {
        throw std::invalid_argument("the port is a number from 0 to 65535");
    }
    return o;
}

bool is_loopback(const std::string& address) {
    boost::system::error_code ec;
    // Text that is not an address, such as a host name, counts as not loopback.
    const auto a = net::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

Server::Server(Pc& pc, controls::Controls& controls, ServerOptions options, std::ostream& log) {
    // The token must be settled before Impl takes the options, as the page and the address are
    // both filled from there.
    if (options.token.empty()) options.token = random_token();
    // A log or page whose reader went away is an error to handle, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    impl_ = std::make_unique<Impl>(pc, controls, std::move(options), log);
    impl_->html = std::string(as_text(page_html, sizeof page_html));
    // Puts the token in place of each marker; 7 is the marker's length.
    for (std::size_t at; (at = impl_->html.find("@TOKEN@")) != std::string::npos;)
        impl_->html.replace(at, 7, impl_->options.token);
    impl_->listen();
    // Comes last: if listen throws, the machine has not been given a front end that does not
    // exist.
    pc.machine().set_frontend(this);
}

Server::~Server() {
    impl_->shut_down();
    // Takes the front end away only if it is still this one; another set since then is left in
    // place.
    if (&impl_->pc.machine().frontend() == this) impl_->pc.machine().set_frontend(nullptr);
}

std::string Server::url() const {
    const std::string& a = impl_->options.address;
    boost::system::error_code ec;
    const auto address = net::ip::make_address(a, ec);
    // A server on every address is reached here through loopback.
    std::string host = a;
    if (!ec && address.is_unspecified()) host = address.is_v6() ? "[::1]" : "127.0.0.1";
    else if (!ec && address.is_v6()) host = "[" + a + "]";
    return "http://" + host + ":" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

std::uint16_t Server::port() const { return impl_->port; }

// True from the signal until take_input has acted on it.
bool Server::stop_requested() const { return impl_->stop; }

void Server::key_wanted(Machine& machine, bool blocking) {
    Impl& s = *impl_;
    const auto start = Steady::now();
    // Keys that came while the program was running are fetched first, so a waiting key is found
    // without a wait.
    s.poll();
    s.take_input();
    if (blocking) {
        s.empty_polls.reset();
        // The program cannot go on without a key, so the loop ends with one in the buffer or with
        // an exception from take_input. Each pass shows the screen first, then waits for one
        // handler or a second.
        while (machine.keyboard().empty()) {
            s.send_changes(true);
            s.wait(key_wait);
            s.take_input();
        }
    } else if (machine.keyboard().empty()) {
        // This program goes on without a key, so the screen is sent at the usual pace and not at
        // once.
        s.send_changes(false);
        // A program polling an empty buffer again and again: wait for the
        // pages a little each time rather than spin.
        if (s.empty_polls.again_soon(start)) {
            s.send_changes(true);
            s.wait(EmptyPolls::wait);
            s.take_input();
        }
        s.empty_polls.seen(Steady::now());
    } else {
        s.empty_polls.reset();
    }
    // The whole milliseconds spent here are given to the machine's clock as idle time; 0.9 ms
    // counts as 0 and is left out.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    if (waited.count() > 0) machine.clock().idle(waited);
}

// A key's echo is a few changes in a row: they go together, at the next key
// wait, unless the program goes on writing for longer.
void Server::screen_changed(Machine&) {
    Impl& s = *impl_;
    const auto now = Steady::now();
    // The first change only starts the count. If changes come at 0, 5 and 16 ms, the third sends
    // them together, and send_changes resets the count.
    if (!s.changed_since)
        s.changed_since = now;
    else if (now - *s.changed_since >= send_interval)
        s.send_changes(true);
}

// A word of the PC's (CTRL-P with no printer) goes to the status row.
void Server::notice(Machine&, const std::string& text) { impl_->controls.say(text); }

void Server::bell(Machine&) {
    const auto now = Steady::now();
    // Bells less than 100 ms after the last one sent are dropped, not saved up, so a program
    // ringing without pause does not fill the pages' queues.
    if (now - impl_->last_bell < 100ms) return;
    impl_->last_bell = now;
    impl_->broadcast(text_message("{\"type\":\"bell\"}"));
}

void Server::busy(Machine&) {
    Impl& s = *impl_;
    const auto now = Steady::now();
    // Most of a computing program's time stays its own: a call less than 2 ms after the last turn
    // ended returns at once.
    if (now - s.last_busy_poll < busy_poll_gap) return;
    s.poll();
    s.take_input();
    s.send_changes(false);
    // The gap counts from the end of the server's turn, so the PC has it whole.
    s.last_busy_poll = Steady::now();
}

void Server::halted(Machine&, const std::string& why) {
    Impl& s = *impl_;
    s.controls.say("halted: " + why);
    s.halted = true;
    // Has no way out but an exception, which a reset or power-off taken by take_input brings.
    // Until then the pages are still served, and keys are thrown away.
    for (;;) {
        s.send_changes(true);
        s.wait(key_wait);
        s.take_input();
    }
}

void Server::restarting(Machine&) {
    Impl& s = *impl_;
    // Lets keys through to the PC again after a halt.
    s.halted = false;
    s.keys.clear();  // a PC's buffer empties as it restarts
    s.empty_polls.reset();
    s.controls.say("restarted");
}

}  // namespace slotdisk::web
