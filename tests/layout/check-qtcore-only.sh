#!/bin/sh
# check-qtcore-only.sh PROGRAM...: fails when a program that should need QtCore alone records
# Qt Gui or Qt Widgets in its dynamic section. The programs are linked with --no-as-needed, so
# the section lists every library their link line names, used or not.
status=0
for program in "$@"; do
    if ! needed=$(readelf -d "$program" 2>&1 | grep '(NEEDED)'); then
        echo "$program: no dynamic section read"
        status=1
        continue
    fi
    echo "$program:"
    echo "$needed"
    if echo "$needed" | grep -qE 'libQt6(Gui|Widgets|OpenGL)'; then
        echo "FAIL: $program needs the GUI stack"
        status=1
    elif ! echo "$needed" | grep -q 'libQt6Core'; then
        echo "FAIL: $program does not need QtCore: not the program that was meant"
        status=1
    fi
done
exit $status
