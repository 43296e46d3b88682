#!/bin/sh
# The strip that CPack runs on the packaged recorder: as Debian's own tools strip a
# program, with the compilers' notes (.comment, .note) gone too.
exec strip --remove-section=.comment --remove-section=.note "$@"
