#!/usr/bin/env bash
# The machine as a packaged gateway sees it, made inside a PID, mount and
# network namespace of its own, as PID 1 there (the test starts it with
# unshare): the build installed as `cmake --install --prefix /usr` lays it,
# the account sms-relay and the settings folders under /var/lib/sms-relay as
# the operator's guide says for an install without the package, and
# `sms-service.invalid` (the build's default service host) on the
# namespace's own loopback. None of
# it reaches the machine: /tmp, /var/tmp and /run become tmpfs first, and
# /usr, /etc and /var get a writable layer of their own that goes with the
# namespace. Then, with --systemd, systemd itself runs as PID 1 with the
# target relay-test.target, which wants journald alone (every unit is
# started by the test, each with DefaultDependencies=no); without it, the
# script waits until it is killed.
#
# READY_FILE is made inside once the tree is ready (the test reads it through
# /proc/PID/root). With --systemd, CGROUP names the control group under each
# of systemd's hierarchies that this systemd keeps its own below, apart from
# any other on the machine; the test removes it afterwards.
#
#   packaged-root.sh SOURCE_DIR BUILD_DIR READY_FILE [--systemd CGROUP]
set -euo pipefail
sources=$1
build=$2
ready=$3
mode=${4:-}

# The sources and the build stay seen at their own paths, also where they lie
# below a folder made anew here (a clone in /tmp): a descriptor opened before
# the mounts is bound back after them, the sources read-only, the build
# writable (cmake --install writes its manifest there).
kept=()
for entry in "ro:$sources" "rw:$build"; do
  case "${entry#*:}/" in /tmp/* | /run/* | /var/tmp/*) ;; *) continue ;; esac
  exec {fd}<"${entry#*:}"
  kept+=("$fd:$entry")
done
# The machine's /tmp, /var/tmp and /run are never seen, nor emptied, from here.
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
for tree in usr etc var; do
  mkdir -p "/run/layers/$tree/upper" "/run/layers/$tree/work"
  mount -t overlay overlay \
    -o "lowerdir=/$tree,upperdir=/run/layers/$tree/upper,workdir=/run/layers/$tree/work" "/$tree"
done
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
ip link set lo up
for entry in "${kept[@]}"; do
  fd=${entry%%:*} entry=${entry#*:}
  path=${entry#*:}
  mkdir -p "$path"
  mount --no-canonicalize --bind "/proc/self/fd/$fd" "$path"
  mount -o "remount,bind,${entry%%:*}" "$path"
  exec {fd}<&-
done

cmake --install "$build" --prefix /usr > /run/install.log
adduser --system --group --no-create-home --quiet sms-relay
for gateway in multi-relay mysql-relay ado-relay ado-relay-auto; do
  mkdir -p "/var/lib/sms-relay/$gateway"
  chgrp sms-relay "/var/lib/sms-relay/$gateway"
  chmod 2770 "/var/lib/sms-relay/$gateway"
done
echo "127.0.0.1 sms-service.invalid" >> /etc/hosts

if [ "$mode" != --systemd ]; then
  touch "$ready"
  exec sleep infinity
fi

# The units as the operator's guide has an operator copy them, with the
# drop-ins a test needs: no default dependencies (which would pull
# sysinit.target and its clean-up of /tmp), and a watchdog that fires within
# seconds.
units=/etc/systemd/system
for unit in /usr/share/sms-relay/systemd/*.service; do
  name=$(basename "$unit")
  cp "$unit" "$units/$name"
  mkdir -p "$units/$name.d"
  printf '[Unit]\nDefaultDependencies=no\n\n[Service]\nWatchdogSec=8\n' > "$units/$name.d/test.conf"
done
# Wanted by the units; nothing of it may start here.
ln -sf /dev/null "$units/network-online.target"
mkdir -p /run/systemd/system
printf '[Unit]\nDescription=SMS relay test\nDefaultDependencies=no\nWants=systemd-journald.service\n' \
  > /run/systemd/system/relay-test.target
for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
  if [ -e "$hierarchy/cgroup.procs" ]; then
    mkdir -p "$hierarchy/$5"
    echo 0 > "$hierarchy/$5/cgroup.procs"
  fi
done
touch "$ready"
export container=relay-test
exec /lib/systemd/systemd --system --unit=relay-test.target
