# The body of scripts/check-layers: reads the tree's file names (one a
# line, relative to the current folder) and checks their includes and
# comments. top_floors and script_floors hold the tables ("name: below...").

function parse_table(text, rows, allowed,    lines, n, i, parts, name, k, m, below, changed, a, b, c) {
    n = split(text, lines, "\n")
    for (i = 1; i <= n; i++) {
        if (lines[i] !~ /:/)
            continue
        name = lines[i]
        sub(/:.*/, "", name)
        gsub(/[ \t]/, "", name)
        rows[name] = 1
        below = lines[i]
        sub(/^[^:]*:/, "", below)
        m = split(below, parts, " ")
        for (k = 1; k <= m; k++)
            allowed[name SUBSEP parts[k]] = 1
    }
    # Close the rows: whatever a row below may include, this one may too.
    changed = 1
    while (changed) {
        changed = 0
        for (a in rows)
            for (b in rows)
                if ((a SUBSEP b) in allowed)
                    for (c in rows)
                        if (((b SUBSEP c) in allowed) && !((a SUBSEP c) in allowed)) {
                            allowed[a SUBSEP c] = 1
                            changed = 1
                        }
    }
}

function report(where, what) {
    print where ": " what
    failures++
}

function dirname(path) {
    if (path !~ /\//)
        return ""
    sub(/\/[^\/]*$/, "", path)
    return path
}

function first_part(path) {
    sub(/\/.*/, "", path)
    return path
}

function second_part(path) {
    if (path !~ /\/.*\//)
        return ""
    sub(/^[^\/]*\//, "", path)
    sub(/\/.*/, "", path)
    return path
}

# The path with "." and ".." parts folded.
function normal(path,    parts, n, i, out, depth, k) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "")
            continue
        if (parts[i] == "..") {
            if (depth > 0)
                depth--
            continue
        }
        stack[++depth] = parts[i]
    }
    out = ""
    for (k = 1; k <= depth; k++)
        out = out (k > 1 ? "/" : "") stack[k]
    return out
}

function is_test_code(path) {
    return path ~ /^[^\/]+\/(.*\/)?(tests|fuzz|tools)\//
}

function check_include(file, line, target,    top, ttop, sub_from, sub_to) {
    top = first_part(file)
    if (!(first_part(target) in top_rows))
        target = normal(dirname(file) "/" target)
    ttop = first_part(target)
    if (ttop != top) {
        if (ttop == "testing" && is_test_code(file))
            return
        if (!(ttop in top_rows))
            report(file ":" line, "includes " target ": " ttop "/ has no row in the layer table")
        else if (!((top SUBSEP ttop) in top_allowed))
            report(file ":" line, "includes " target ": " top "/ may not include " ttop "/")
        return
    }
    if (top != "script" || !script_checked || is_test_code(file))
        return
    sub_from = second_part(file)
    sub_to = second_part(target)
    if (sub_from == "" || sub_to == "" || sub_from == sub_to)
        return
    if (!(sub_from in script_rows))
        report(file ":" line, "script/" sub_from "/ has no row in the layer table")
    else if (!(sub_to in script_rows))
        report(file ":" line, "includes " target ": script/" sub_to "/ has no row in the layer table")
    else if (!((sub_from SUBSEP sub_to) in script_allowed))
        report(file ":" line, "includes " target ": script/" sub_from "/ may not include script/" sub_to "/")
}

function known_file(file, name) {
    if (name !~ /\//)
        return name in base_names
    return (name in suffixes) || (normal(dirname(file) "/" name) in files)
}

# The file names a comment's text holds that the tree lacks.
function check_comment(file, line, text,    name, before, after) {
    while (match(text, /[A-Za-z0-9_.\/-]*[A-Za-z0-9_]\.(h|cpp|cmake|md|rc)|CMakeLists\.txt/)) {
        name = substr(text, RSTART, RLENGTH)
        before = RSTART > 1 ? substr(text, RSTART - 1, 1) : ""
        after = substr(text, RSTART + RLENGTH, 1)
        text = substr(text, RSTART + RLENGTH)
        if (after ~ /[A-Za-z0-9_]/ || before ~ /[<*%$]/ || name ~ /^[_.]/ || name ~ /\/\//)
            continue
        if ((file SUBSEP name) in system_headers)
            continue
        if (!known_file(file, name))
            report(file ":" line, "the comment names " name ", which is not in the tree")
    }
}

function scan(file,    kind, line, text, n, at, inc, name, pending, i) {
    if (file ~ /\.(h|cpp)$/)
        kind = "c"
    else if (file ~ /(^|\/)CMakeLists\.txt$/ || file ~ /\.cmake$/)
        kind = "cmake"
    else
        return
    n = 0
    pending = 0
    while ((getline text < file) > 0) {
        n++
        if (kind == "c") {
            if (text ~ /^[ \t]*#[ \t]*include[ \t]*</) {
                name = text
                sub(/^[^<]*</, "", name)
                sub(/>.*/, "", name)
                sub(/.*\//, "", name)
                system_headers[file SUBSEP name] = 1
                continue
            }
            if (text ~ /^[ \t]*#[ \t]*include[ \t]*"/ && first_part(file) != file) {
                inc = text
                sub(/^[^"]*"/, "", inc)
                sub(/".*/, "", inc)
                check_include(file, n, inc)
                continue
            }
            at = index(text, "//")
            if (at) {
                comment_text[++pending] = substr(text, at + 2)
                comment_line[pending] = n
            }
        } else if (text ~ /^[ \t]*#/) {
            comment_text[++pending] = text
            comment_line[pending] = n
        }
    }
    close(file)
    for (i = 1; i <= pending; i++)
        check_comment(file, comment_line[i], comment_text[i])
}

BEGIN {
    parse_table(top_floors, top_rows, top_allowed)
    parse_table(script_floors, script_rows, script_allowed)
    for (name in script_rows)
        script_checked = 1
    failures = 0
}

{
    files[$0] = 1
    order[++count] = $0
    name = $0
    while (name != "") {
        suffixes[name] = 1
        if (name !~ /\//)
            break
        sub(/^[^\/]*\//, "", name)
    }
    base_names[name] = 1
}

END {
    for (i = 1; i <= count; i++) {
        file = order[i]
        top = first_part(file)
        if (file ~ /\.(h|cpp)$/ && top != file && !(top in top_rows) && !(top in unknown)) {
            unknown[top] = 1
            report(file ":1", top "/ has no row in the layer table")
        }
        scan(file)
    }
    exit failures ? 1 : 0
}
