#!/bin/sh
# A child for the launcher's tests. It speaks only when spoken to, so a test sees output arrive
# while the child still runs without waiting on the clock.
case "$1" in
  talk)
    echo "ready"
    while IFS= read -r line; do
      [ "$line" = "quit" ] && break
      echo "got $line"
    done
    printf 'last line without break'
    exit 3
    ;;
  args)
    shift
    for arg in "$@"; do echo "[$arg]"; done
    printf 'crlf line\r\n'
    ;;
  linger)
    echo "lingering"
    sleep 600
    echo "never printed"
    ;;
esac
