// POST bodies bigger than the request buffer: read in pieces for a form that
// takes one, refused with an answer the client can read for every other.
#include "rorez/body.h"

#include "../runtime/capture.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "testdir.h"
#include "websess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
constexpr unsigned UPLOAD_MAX = 64 * 1024;
int g_calls;
std::string g_seen;  // what the upload handler found

const char* take_upload(WebSession* s)
{
    g_calls++;
    const char* tok = wi_formstring(s, "guitok");
    const FormFile* f = wi_formfile(s, "FileName");
    g_seen = std::string(tok ? tok : "-") + " " + (f ? f->filename : "-") + " " +
             (f ? std::to_string(f->len) + (f->len && f->data[f->len - 1] == 'Z' ? " ends-Z" : "") : "-");
    return wi_redirect(s, "done.htm") == 0 ? nullptr : "no result page";
}

struct UploadPages : TestDir {
    UploadPages()
    {
        page("done.htm", "done");
        form("up.cgi", take_upload);
        form("small.cgi", take_upload);
        files[1].body_max = UPLOAD_MAX;
        install();
        g_calls = 0;
        g_seen.clear();
    }
};

std::string multipart(size_t file_bytes)
{
    std::string data = "GIF89a" + std::string(file_bytes - 7, 'x') + "Z";
    return "--b0und\r\nContent-Disposition: form-data; name=\"guitok\"\r\n\r\nT0K3N\r\n"
           "--b0und\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"a.gif\"\r\n"
           "Content-Type: image/gif\r\n\r\n" +
           data + "\r\n--b0und--\r\n";
}

std::string head(const char* target, size_t length)
{
    return std::string("POST /") + target +
           " HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b0und\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// Sends the body in pieces, stepping the session between them, then runs it to its end.
Response send_in_pieces(PairSession& p, const std::string& body, size_t piece = 6000)
{
    for (size_t at = 0; at < body.size() && !p.released; at += piece) {
        p.send(body.substr(at, piece));
        p.step(2);
    }
    return p.finish();
}
}  // namespace

TEST(RorezBody, UploadInPiecesReachesItsForm)
{
    UploadPages d;
    for (size_t bytes : {(size_t)20000, (size_t)UPLOAD_MAX - 300}) {
        std::string body = multipart(bytes);
        ASSERT_LE(body.size(), UPLOAD_MAX);
        g_calls = 0;
        PairSession p;
        p.send(head("up.cgi", body.size()) + body.substr(0, 500));
        p.step(2);
        EXPECT_EQ(p.s->state, WS_BODY);
        EXPECT_EQ(wi_big_bodies(), 1);
        EXPECT_EQ(g_calls, 0);
        Response r = send_in_pieces(p, body.substr(500));
        EXPECT_EQ(r.body, "done") << bytes;
        EXPECT_EQ(g_seen, "T0K3N a.gif " + std::to_string(bytes) + " ends-Z");
        EXPECT_EQ(wi_big_bodies(), 0);
    }
    // A client that waits for leave to send hears "100 Continue" first, once;
    // one whose body is all there already does not.
    for (bool sent_early : {false, true}) {
        std::string body = multipart(20000);
        std::string h = head("up.cgi", body.size());
        h.insert(h.size() - 2, "Expect: 100-Continue\r\n");
        PairSession p;
        p.send(h + (sent_early ? body.substr(0, 1000) : ""));
        p.step(2);
        std::string early = p.drain();
        EXPECT_EQ(early, "HTTP/1.1 100 Continue\r\n\r\n") << sent_early;
        Response r = send_in_pieces(p, body.substr(sent_early ? 1000 : 0));
        EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(r.body, "done");
    }
    {
        std::string body = multipart(100);
        std::string h = head("small.cgi", body.size());
        h.insert(h.size() - 2, "Expect: 100-continue\r\n");
        PairSession p;
        p.send(h + body);
        EXPECT_EQ(p.finish().status, "HTTP/1.1 200 OK");
        PairSession waits;
        waits.send(h);
        waits.step(2);
        EXPECT_EQ(waits.drain(), "HTTP/1.1 100 Continue\r\n\r\n");
        waits.send(body);
        EXPECT_EQ(waits.finish().body, "done");
    }
    // A small multipart form goes through the request buffer, fields and file alike.
    std::string body = multipart(100);
    PairSession p;
    p.send(head("small.cgi", body.size()) + body);
    EXPECT_EQ(p.finish().body, "done");
    EXPECT_EQ(g_seen, "T0K3N a.gif 100 ends-Z");
}

TEST(RorezBody, RefusedBodiesAreReadThenAnswered)
{
    OutputCapture out;
    UploadPages d;
    struct Case {
        const char* what;
        std::string request;
        size_t body_bytes;  // sent after the head
        const char* answer;
    } cases[] = {
        {"over the form's bound", head("up.cgi", UPLOAD_MAX + 1), UPLOAD_MAX + 1,
         "Error in form: Upload too large: at most 64 KiB can be sent here"},
        {"far over it, still read", head("up.cgi", 1 << 20), 1 << 20,
         "Error in form: Upload too large: at most 64 KiB can be sent here"},
        {"a form that takes no big body", head("small.cgi", 2000), 0, "Error 400: Bad HTTP request"},
        {"beyond what is ever read", head("up.cgi", WI_DISCARD_MAX + 1), 0, "Error 400: Bad HTTP request"},
        {"not a multipart body", head("up.cgi", 3000), 3000, "Error 400: Bad HTTP request"},
    };
    for (const Case& c : cases) {
        PairSession p;
        p.send(c.request);
        Response r = send_in_pieces(p, std::string(c.body_bytes, 'q'), 50000);
        EXPECT_NE(r.body.find(c.answer), std::string::npos) << c.what << ": " << r.raw.substr(0, 300);
        EXPECT_EQ(g_calls, 0) << c.what;
        EXPECT_EQ(wi_big_bodies(), 0) << c.what;
    }
}

TEST(RorezBody, OnlySoManyBodiesAtOnce)
{
    UploadPages d;
    std::string body = multipart(30000);
    std::vector<std::unique_ptr<PairSession>> held;
    for (int i = 0; i < WI_BIG_BODIES; i++) {
        held.push_back(std::make_unique<PairSession>());
        held.back()->send(head("up.cgi", body.size()) + body.substr(0, 1000));
        held.back()->step(2);
    }
    EXPECT_EQ(wi_big_bodies(), WI_BIG_BODIES);
    {
        PairSession extra;
        extra.send(head("up.cgi", body.size()));
        Response r = send_in_pieces(extra, body);
        EXPECT_NE(r.body.find("Error in form: The server is busy with other uploads"), std::string::npos) << r.raw;
    }
    // One peer leaves halfway: its buffer goes with it and the next upload is taken.
    shutdown(held[0]->peer, SHUT_WR);
    held[0]->step(1);
    EXPECT_TRUE(held[0]->released);
    EXPECT_EQ(wi_big_bodies(), WI_BIG_BODIES - 1);
    PairSession next;
    next.send(head("up.cgi", body.size()));
    EXPECT_EQ(send_in_pieces(next, body).body, "done");
    EXPECT_EQ(g_calls, 1);
    held.clear();
    EXPECT_EQ(wi_big_bodies(), 0);
}
