-- wrk script for bench/serve_load.sh: every request asks for the next page
-- of a list (one absolute path a line), so a run reads the whole manual
-- again and again instead of one page from a warm cache.
--   wrk -s bench/serve_pages.lua http://127.0.0.1:PORT -- PAGE_LIST
-- Each of wrk's threads starts at its own place in the list, so that the
-- threads do not ask for the same page at the same moment.

local threads = 0

function setup(thread)
    thread:set("number", threads)
    threads = threads + 1
end

local pages = {}
local next_page = 1

function init(args)
    local list = args[1]
    if list == nil then
        error("usage: wrk -s serve_pages.lua URL -- PAGE_LIST")
    end
    for line in io.lines(list) do
        if line ~= "" then
            pages[#pages + 1] = line
        end
    end
    if #pages == 0 then
        error("no pages in " .. list)
    end
    -- setup() gave this thread's environment its "number" before init().
    next_page = ((number or 0) * 97) % #pages + 1
end

function request()
    local path = pages[next_page]
    next_page = next_page % #pages + 1
    return wrk.format("GET", path)
end
