-- Path questions of the bundled scripts, answered on the text of the path
-- (what is on disk is asked through the host's PathKind).
local paths = {}

-- The last name in `path`, trailing slashes ignored: "a/b.png" and "a/b/"
-- give "b.png" and "b"; "/" and "" give "" (no name).
function paths.base_name(path)
  return path:match("([^/]*)/*$")
end

-- `folder` without its trailing slashes, "/" staying "/".
function paths.strip_slashes(folder)
  local stripped = folder:gsub("/+$", "")
  return stripped == "" and "/" or stripped
end

function paths.join(folder, name)
  return folder == "/" and "/" .. name or folder .. "/" .. name
end

-- The folder a file `path` goes into: "." for a bare name.
function paths.folder_of(path)
  local folder = path:match("^(.*)/[^/]*$")
  if folder == nil then
    return "."
  end
  return folder == "" and "/" or folder
end

-- True when `path` is meant as a folder: it ends in "/" or is one.
function paths.names_folder(path)
  return path:sub(-1) == "/" or PathKind(path) == "folder"
end

-- `name` without its extension, and the extension ("" when it has none).
function paths.split_extension(name)
  local stem, extension = name:match("^(.+)%.([^.]*)$")
  if not stem then
    return name, ""
  end
  return stem, extension
end

-- Types the host reads but does not write; their results are saved as JPEG.
paths.READ_ONLY = { heic = true, heif = true, avif = true }

-- Image files are those that the host can save by their extension, and
-- those it only reads.
function paths.is_image_name(name)
  local _, extension = paths.split_extension(name)
  return SaveTypeOf(name) ~= nil or paths.READ_ONLY[extension:lower()] == true
end

-- The image files in `folder` as { path =, relative = }, sorted by name:
-- those directly in it, or with `recursive` those in its subfolders too,
-- `relative` being the path below `folder`. Hidden names (".x") are left
-- out, as are temporary files of unfinished saves.
function paths.images_in(folder, recursive, prefix, found)
  found = found or {}
  local names, problem = ListFolder(folder)
  if not names then
    error(problem, 0)
  end
  table.sort(names)
  for _, name in ipairs(names) do
    local path = paths.join(paths.strip_slashes(folder), name)
    local relative = prefix and prefix .. "/" .. name or name
    local kind = PathKind(path)
    if name:sub(1, 1) == "." then
      -- hidden
    elseif kind == "file" and paths.is_image_name(name) then
      found[#found + 1] = { path = path, relative = relative }
    elseif kind == "folder" and recursive then
      paths.images_in(path, true, relative, found)
    end
  end
  return found
end

-- Makes `folder` and the folders above it that are missing.
function paths.make_folders(folder)
  if PathKind(folder) == "folder" then
    return
  end
  local parent = paths.folder_of(paths.strip_slashes(folder))
  if parent ~= folder and parent ~= "." and parent ~= "/" then
    paths.make_folders(parent)
  end
  local made, problem = MakeFolder(folder)
  if not made then
    error(problem, 0)
  end
end

return paths
