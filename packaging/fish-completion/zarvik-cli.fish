# fish completion for zarvik-cli (installed as zarvik-camsim.fish too). As in the bash completion,
# commands, flags and the choices of a flag come from the program's own --help, so the completion
# follows the program; --port and a command's PORT offer the serial devices of this machine, help
# the commands.

function __zarvik_help --argument-names program command
    set -l key (string replace -ra '[^A-Za-z0-9_]' _ -- "__zarvik_help_cache_"(basename $program)"_$command")
    if not set -q $key
        set -g $key ($program $command --help 2>/dev/null)
    end
    string join \n -- $$key
end

function __zarvik_serial_devices
    for d in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/ttyAMA* /dev/cu.* /dev/pts/[0-9]*
        test -e $d; and echo $d
    end
end

function __zarvik_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l program $words[1]
    set -l top (__zarvik_help $program)
    set -l commands (string join \n -- $top | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p')
    set -l sub
    for w in $words[2..-1]
        if contains -- $w $commands
            set sub $w
            break
        end
    end
    set -l help $top
    test -n "$sub"; and set help (__zarvik_help $program $sub)
    set -l prev $words[-1]

    # The value of a flag: its listed choices, a device for --port, a path for --link, --device, --log.
    if string match -q -- '-*' $prev
        set -l line (string join \n -- $help | grep -E -- '^ +(-[a-zA-Z],)?--[a-z0-9-]+( |$)' |
            grep -E -- "^ +($prev,|-[a-zA-Z],$prev( |\$)|$prev( |\$))" | head -n 1)
        if test -n "$line"
            set -l choices (string match -r -- '\{([^}]*)\}' $line)
            if test (count $choices) -ge 2
                string split , -- $choices[2]
                return
            end
            switch $prev
                case --port -p
                    __zarvik_serial_devices
                    __fish_complete_path $cur
                    return
                case --link --device --log
                    __fish_complete_path $cur
                    return
            end
            string match -qr -- '^ +(-[a-zA-Z],)?--[a-z0-9-]+ [A-Z]' $line; and return
        end
    end

    if test -n "$sub"; and not string match -q -- '-*' $cur
        if test $sub = help
            string join \n -- $commands
            return
        end
        if string join \n -- $help | grep -qE '^  PORT '
            __zarvik_serial_devices
            test -n "$cur"; and __fish_complete_path $cur
            return
        end
    end

    set -l flags (string join \n -- $help | grep -oE -- '^ +(-[a-zA-Z],)?--[a-z][a-z0-9-]*' | sed -E 's/^ +(-[a-zA-Z],)?//')
    if test -z "$sub"; and not string match -q -- '-*' $cur; and test (count $commands) -gt 0
        string join \n -- $commands
    else
        string join \n -- $flags
    end
end

complete -c zarvik-cli -f -a '(__zarvik_complete)'
complete -c zarvik-camsim -f -a '(__zarvik_complete)'
