# Sourced by the preview benchmarks that measure nginx beside vorb.
# nginx_peer SCRIPT: prints the path of nginx, installing nginx-light from apt first when it is
# missing and this is root; prints nothing, saying on stderr that the static peer is skipped, when
# there is none. SCRIPT names the benchmark in those messages.
nginx_peer() {
  local nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  if [ ! -x "$nginx" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "$1: installing nginx-light for the static peer" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nginx-light >/dev/null
  fi
  if [ -x "$nginx" ]; then echo "$nginx"; else
    echo "$1: nginx is missing; the static peer is skipped" >&2
  fi
}
