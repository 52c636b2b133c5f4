#!/bin/bash
# Load on the embedded web server beside nginx, in one run: wrk fetches a
# page of about 2 KB for 10 seconds over 50 connections, first from the agent
# (logged in as admin), then the same bytes as a static file from nginx with
# one worker. Both close the connection after each response, as the agent
# always does. Reports requests per second, failed requests and the agent's
# resident memory before and after. Run as root (it makes a network
# namespace); needs wrk, nginx (nginx-light) and curl.
#
#   bench/web_bench.sh [BUILD_DIR]        PAGE=urls.htm DURATION=10 CONNS=50
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TARVIK_BUILD:-build}}
page=${PAGE:-urls.htm}
duration=${DURATION:-10}
conns=${CONNS:-50}
threads=${THREADS:-2}
agent_port=8088
nginx_port=8089
password=bench-$$

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || { echo "web_bench: $tool is missing (apt-get install -y wrk nginx-light curl)" >&2; exit 2; }
done
[ -x "$build/Orvagent" ] || { echo "web_bench: no agent at $build/Orvagent" >&2; exit 2; }
nginx_bin=$(command -v nginx)

ns=tvbench$$
work=$(mktemp -d /tmp/web_bench.XXXXXX)
agent_pid=
nginx_pid=
cleanup() {
    [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
in_ns() { ip netns exec "$ns" "$@"; }

# The agent, in a namespace with loopback only (no adapters to capture).
mkdir -p "$work/agent" "$work/www"
TARVIK_DIR="$work/agent" TARVIK_ADMIN_PASSWORD="$password" TZ=UTC \
    ip netns exec "$ns" "$build/Orvagent" -p "$agent_port" </dev/null >"$work/agent.out" 2>&1 &
agent_pid=$!
auth="Authorization: Basic $(printf 'admin:%s' "$password" | base64)"
for _ in $(seq 100); do
    in_ns curl -sf -o "$work/www/$page" -H "$auth" "http://127.0.0.1:$agent_port/$page" && break
    sleep 0.1
done
[ -s "$work/www/$page" ] || { echo "web_bench: the agent did not serve $page" >&2; cat "$work/agent.out" >&2; exit 1; }
bytes=$(stat -c %s "$work/www/$page")

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$agent_pid/status"; }

# wrk's summary: requests per second and the failures (non-2xx answers and
# socket errors).
run_wrk() {
    local url=$1 out=$2
    in_ns wrk -t"$threads" -c"$conns" -d"${duration}s" -H "$auth" --latency "$url" >"$out"
    local rps fails
    rps=$(awk '/^Requests\/sec:/ {print $2}' "$out")
    fails=$(awk '/Non-2xx or 3xx responses:/ {n += $NF} /Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10} END {print n + 0}' "$out")
    echo "$rps $fails"
}

# A short warm-up, so that the memory figures compare steady states.
in_ns wrk -t"$threads" -c"$conns" -d2s -H "$auth" "http://127.0.0.1:$agent_port/$page" >/dev/null
rss_before=$(rss)
read -r agent_rps agent_fails < <(run_wrk "http://127.0.0.1:$agent_port/$page" "$work/wrk-agent.txt")
rss_after=$(rss)

# nginx: one worker, the same bytes as a static file, no keep-alive.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/$page"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/tmp-body;
    proxy_temp_path $work/tmp-proxy;
    fastcgi_temp_path $work/tmp-fcgi;
    uwsgi_temp_path $work/tmp-uwsgi;
    scgi_temp_path $work/tmp-scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        default_type text/html;
    }
}
CONF
ip netns exec "$ns" "$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 100); do
    in_ns curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/$page" && break
    sleep 0.1
done
in_ns wrk -t"$threads" -c"$conns" -d2s "http://127.0.0.1:$nginx_port/$page" >/dev/null
read -r nginx_rps nginx_fails < <(run_wrk "http://127.0.0.1:$nginx_port/$page" "$work/wrk-nginx.txt")

echo "== agent ($page, $bytes bytes, $conns connections, ${duration}s)"
sed -n '/Latency Distribution/,/Requests\/sec/p' "$work/wrk-agent.txt"
echo "== nginx, one worker (the same $bytes bytes as a static file)"
sed -n '/Latency Distribution/,/Requests\/sec/p' "$work/wrk-nginx.txt"
ratio=$(awk -v a="$agent_rps" -v n="$nginx_rps" 'BEGIN {printf "%.2f", (n > 0) ? a / n : 0}')
growth=$((rss_after - rss_before))
echo "== summary"
echo "agent: $agent_rps requests/s, $agent_fails failed"
echo "nginx: $nginx_rps requests/s, $nginx_fails failed"
echo "agent / nginx: $ratio (target at least 0.50)"
echo "agent memory (VmRSS): ${rss_before} kB before, ${rss_after} kB after, growth ${growth} kB"
status=0
[ "$agent_fails" -eq 0 ] || { echo "web_bench: the agent failed $agent_fails requests" >&2; status=1; }
[ "$growth" -le 512 ] || { echo "web_bench: the agent's memory grew by $growth kB" >&2; status=1; }
exit $status
