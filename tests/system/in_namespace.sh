#!/bin/sh
# Runs a command in private IPC, network and mount namespaces: its own System V keys,
# its own loopback (up) and its own /tmp, so system tests never clash with each other or the host.
if [ -z "$VOIP_IN_NS" ]; then
  export VOIP_IN_NS=1
  exec unshare --ipc --net --mount --propagation private --fork "$0" "$@"
fi
ip link set lo up || exit 1
mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
exec "$@"
