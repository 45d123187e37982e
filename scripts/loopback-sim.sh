# Sourced by the check scripts: starts orv-sim on port 49198 of the first loopback address
# from 127.0.0.2 up that it can listen on, so a simulator someone runs on 127.0.0.1 is left
# alone. Sets sim_pid and sim_ip. Usage: start_sim BIN_DIR LOG [orv-sim options...]
start_sim() {
    local bin=$1 log=$2
    shift 2
    sim_pid="" sim_ip=""
    local n
    for n in $(seq 2 60); do
        "$bin/orv-sim" --listen "127.0.0.$n:49198" "$@" >"$log" 2>&1 &
        local pid=$!
        local i
        for i in $(seq 20); do
            grep -q 'listening on' "$log" 2>/dev/null && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        if grep -q 'listening on' "$log" 2>/dev/null; then
            sim_pid=$pid sim_ip=127.0.0.$n
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    return 1
}
