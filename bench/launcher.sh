#!/bin/sh
# The launcher's job done the way a shell-script launcher does it, as the
# comparison for bench/run.sh: find the bundle from the script's own path, read
# <name>.cfg (name without ".sh") with its sections, keys and macros, build the
# runtime's argument vector in the launcher's order, extend DYLD_LIBRARY_PATH
# and exec the runtime binary yln-exec with the runtime's launcher library.
# Only shell builtins run before the exec, no subshell and no other program,
# unless the script is reached through a link. It keeps to the syntax that
# packaging writes: a section that occurs twice is merged, not replaced.
set -f
nl='
'

fail() {
    printf '%s\n' "$1" >&2
    exit 1
}

# The script's absolute path, its chain of links followed.
self=$0
case $self in /*) ;; *) self=$PWD/$self ;; esac
while [ -h "$self" ]; do
    target=$(readlink -- "$self") || fail "readlink($self) failed"
    case $target in /*) self=$target ;; *) self=${self%/*}/$target ;; esac
done
bindir=${self%/*}
name=${self##*/}
name=${name%.sh}
rootdir=${bindir%/*/*}
appdir=$rootdir/Contents/app

cfg=$appdir/$name.cfg
package=
if [ -e "$appdir/.package" ]; then
    IFS= read -r package <"$appdir/.package" || :
fi
if [ -n "$package" ] && [ -n "${HOME-}" ] &&
    [ -e "$HOME/Library/Application Support/$package/$name.cfg" ]; then
    cfg="$HOME/Library/Application Support/$package/$name.cfg"
fi
[ -r "$cfg" ] || fail "Error opening \"$cfg\" file"

# Replaces every occurrence of $1 in x with $2.
subst() {
    r=$x
    x=
    while :; do
        case $r in
        *"$1"*)
            x=$x${r%%"$1"*}$2
            r=${r#*"$1"}
            ;;
        *)
            x=$x$r
            return
            ;;
        esac
    done
}

# x with the macros replaced, in name order, until a pass changes nothing.
expand() {
    x=$1
    passes=0
    while [ $passes -lt 8 ]; do
        before=$x
        subst '$APPDIR' "$appdir"
        subst '$BINDIR' "$bindir"
        subst '$ROOTDIR' "$rootdir"
        [ "$x" = "$before" ] && return
        passes=$((passes + 1))
    done
    fail "Macro expansion does not end in value \"$1\""
}

# Lists hold one line per value, each value preceded by a line feed.
modulepath= classpath= options= arguments=
runtime= splash= mainmodule= mainclass= mainyar=
section=
number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    case $line in
    '' | ';'*) continue ;;
    '['*)
        case $line in *']'*) ;; *) fail "Error parsing [$cfg] file at $number: Missing ']' character" ;; esac
        section=${line#?}
        section=${section%]*}
        continue
        ;;
    esac
    # The separator is the first '=' not preceded by a backslash.
    key= rest=$line value=
    while :; do
        case $rest in
        *=*)
            head=${rest%%=*}
            rest=${rest#*=}
            case $head in
            *\\)
                key=$key$head=
                continue
                ;;
            esac
            key=$key$head
            value=$rest
            break
            ;;
        *)
            key=$key$rest
            break
            ;;
        esac
    done
    case $section in
    Application | YelnOptions | ArgOptions | AppCDSYelnOptions | AppCDSGenerateCacheYelnOptions) ;;
    *) continue ;;
    esac
    case $section:$key in
    Application:app.modulepath) expand "$value" && modulepath=$modulepath$nl$x ;;
    Application:app.classpath) expand "$value" && classpath=$classpath$nl$x ;;
    Application:app.runtime) expand "$value" && runtime=$x ;;
    Application:app.splash) expand "$value" && splash=$x ;;
    Application:app.mainmodule) expand "$value" && mainmodule=$nl$x ;;
    Application:app.mainclass) expand "$value" && mainclass=$nl$x ;;
    Application:app.mainyar) expand "$value" && mainyar=$nl$x ;;
    YelnOptions:yeln-options) expand "$value" && options=$options$nl$x ;;
    ArgOptions:arguments) expand "$value" && arguments=$arguments$nl$x ;;
    esac
done <"$cfg"

# The runtime's launcher library.
runtime=${runtime:-$rootdir/Contents/runtime}
library=
for candidate in Contents/Home/lib/libyln.dylib Contents/Home/lib/yln/libyln.dylib; do
    if [ -e "$runtime/$candidate" ]; then
        library=$runtime/$candidate
        break
    fi
done
[ -n "$library" ] || fail "Failed to find YVM in \"$runtime\" directory."

# The argument vector, as words quoted for eval.
vector=
add() {
    q=
    r=$1
    while :; do
        case $r in
        *\'*)
            q=$q${r%%\'*}\'\\\'\'
            r=${r#*\'}
            ;;
        *)
            q=$q$r
            break
            ;;
        esac
    done
    vector="$vector '$q'"
}
# Calls $1 with each value of the list $2, then with $3 when given.
each() {
    list=$2
    while [ -n "$list" ]; do
        list=${list#"$nl"}
        v=${list%%"$nl"*}
        case $list in *"$nl"*) list=$nl${list#*"$nl"} ;; *) list= ;; esac
        "$1" "$v"
    done
}
module_path() {
    add --module-path
    add "$1"
}
joined= separator=
class_path() {
    joined=$joined$separator$1
    separator=:
}

add "$self"
each module_path "$modulepath"
if [ -n "$classpath" ]; then
    each class_path "$classpath"
    add -classpath
    add "$joined"
fi
if [ -n "$splash" ] && [ -e "$splash" ]; then
    add "-splash:$splash"
fi
each add "$options"
add "-Dquorvane.app-path=$self"
if [ -n "$mainmodule" ]; then
    add -m
    each add "$mainmodule"
fi
each add "$mainclass"
if [ -n "$mainyar" ]; then
    add -yar
    each add "$mainyar"
fi
# Arguments on the command line replace the configured ones.
if [ $# -eq 0 ]; then
    each add "$arguments"
fi

case :${DYLD_LIBRARY_PATH-}: in
*:"$appdir":*) ;;
*) DYLD_LIBRARY_PATH=${DYLD_LIBRARY_PATH-}:$appdir && export DYLD_LIBRARY_PATH ;;
esac

eval "exec \"\$runtime/Contents/Home/bin/yln-exec\" \"\$library\" $vector \"\$@\""
