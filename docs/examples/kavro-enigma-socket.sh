#!/bin/bash
exec /usr/games/kavro -X "-D$2" <>"/dev/tcp/127.0.0.1/$1" >&0
