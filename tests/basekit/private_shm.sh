#!/bin/sh
# Runs a basekit test binary with a /dev/shm of its own. The library maps
# blocks of fixed machine-wide names (the log ring, the process table), so a
# test run must neither see nor disturb those of any other process on the
# machine, another test run's included: a private mount namespace (inside a
# user namespace, which needs no privilege) gets a fresh tmpfs over /dev/shm.
# Where the system allows no namespaces, the test runs of the machine take
# turns on one lock file instead.
if unshare --user --map-root-user --mount true 2>/dev/null; then
    exec unshare --user --map-root-user --mount \
        sh -c 'mount -t tmpfs -o mode=1777 basekit-test-shm /dev/shm && exec "$@"' sh "$@"
fi
exec flock /tmp/ostrels-basekit-shm.lock "$@"
