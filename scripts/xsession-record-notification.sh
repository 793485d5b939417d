#!/usr/bin/env bash
# dunst's script hook inside scripts/xsession-run.sh: appends what the daemon
# received (application name, summary, body) to $VESSAMO_NOTIFICATION_LOG.
printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"${VESSAMO_NOTIFICATION_LOG:?}"
