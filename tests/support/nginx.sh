# Sourced by the scripts that run the program against a real web server.
#
# start_nginx FOLDER: starts nginx on 127.0.0.1 and a free port, serving the
# files of FOLDER/www and keeping everything it writes in FOLDER. Adds its
# process to the caller's pids array and sets nginx_port once a request for
# FOLDER/www/PROBE (the second argument, "index.html" when left out) is served.
# With NGINX_TLS=1 it also serves them over HTTPS with HTTP/2 on
# nginx_tls_port, under a certificate for 127.0.0.1 made for the run
# (nginx_certificate names it, for SSL_CERT_FILE).
start_nginx() {
    local folder=$1 probe=${2:-index.html} pid port tls_port="" try tls=""
    mkdir -p "$folder/logs" "$folder/tmp" "$folder/www"
    if [ "${NGINX_TLS:-}" = 1 ]; then
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
            -addext subjectAltName=IP:127.0.0.1 -keyout "$folder/key.pem" \
            -out "$folder/certificate.pem" 2>"$folder/openssl.out" || return 1
    fi
    for try in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        # A port that takes a connection is someone else's.
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        if [ "${NGINX_TLS:-}" = 1 ]; then
            tls_port=$((port + 1))
            (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && continue
            tls="
    server {
        listen 127.0.0.1:$tls_port ssl http2;
        ssl_certificate $folder/certificate.pem;
        ssl_certificate_key $folder/key.pem;
        root $folder/www;
    }"
        fi
        {
            # As root the workers would drop to "nobody", who cannot read a 0700 folder.
            [ "$(id -u)" -eq 0 ] && echo "user root;"
            cat <<CONF
daemon off;
master_process on;
worker_processes 1;
pid $folder/nginx.pid;
error_log $folder/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log $folder/logs/access.log;
    client_body_temp_path $folder/tmp/client_body;
    proxy_temp_path $folder/tmp/proxy;
    fastcgi_temp_path $folder/tmp/fastcgi;
    uwsgi_temp_path $folder/tmp/uwsgi;
    scgi_temp_path $folder/tmp/scgi;
    types { text/html html; }
    server {
        listen 127.0.0.1:$port;
        root $folder/www;
    }$tls
}
CONF
        } >"$folder/nginx.conf"
        rm -f "$folder/logs/error.log"
        /usr/sbin/nginx -p "$folder/" -e "$folder/logs/error.log" -c "$folder/nginx.conf" \
            >"$folder/nginx.out" 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            if curl -fsS -o /dev/null --max-time 1 "http://127.0.0.1:$port/$probe" 2>/dev/null \
                && { [ -z "$tls_port" ] || curl -fsS -o /dev/null --max-time 1 \
                    --cacert "$folder/certificate.pem" "https://127.0.0.1:$tls_port/$probe" \
                    2>/dev/null; }; then
                pids+=("$pid")
                nginx_port=$port
                nginx_tls_port=$tls_port
                nginx_certificate=$folder/certificate.pem
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # Only a port taken meanwhile is worth another try.
        cat "$folder/nginx.out" "$folder/logs/error.log" 2>/dev/null \
            | grep -q 'Address already in use' || return 1
    done
    return 1
}
