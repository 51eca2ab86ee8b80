-- A 5 x 7 pixel font for the printable ASCII characters, for writing
-- captions into images: each glyph five columns, a column's bits the rows
-- from the top (bit 0) down. Characters without a glyph are drawn as "?".
local font = { width = 5, height = 7, advance = 6 }

local COLUMNS = {
  "0000000000", "00005F0000", "0007000700", "147F147F14", "242A7F2A12", "2313086462", "3649552250", "0005030000",
  "001C224100", "0041221C00", "082A1C2A08", "08083E0808", "0050300000", "0808080808", "0060600000", "2010080402",
  "3E5149453E", "00427F4000", "4261514946", "2141454B31", "1814127F10", "2745454539", "3C4A494930", "0171090503",
  "3649494936", "064949291E", "0036360000", "0056360000", "0814224100", "1414141414", "0041221408", "0201510906",
  "324979413E", "7E1111117E", "7F49494936", "3E41414122", "7F4141221C", "7F49494941", "7F09090101", "3E41415132",
  "7F0808087F", "00417F4100", "2040413F01", "7F08142241", "7F40404040", "7F0204027F", "7F0408107F", "3E4141413E",
  "7F09090906", "3E4151215E", "7F09192946", "4649494931", "01017F0101", "3F4040403F", "1F2040201F", "7F2018207F",
  "6314081463", "0304780403", "6151494543", "007F414100", "0204081020", "0041417F00", "0402010204", "4040404040",
  "0001020400", "2054545478", "7F48444438", "3844444420", "384444487F", "3854545418", "087E090102", "081454543C",
  "7F08040478", "00447D4000", "2040443D00", "007F102844", "00417F4000", "7C04180478", "7C08040478", "3844444438",
  "7C14141408", "081414187C", "7C08040408", "4854545420", "043F444020", "3C4040207C", "1C2040201C", "3C4030403C",
  "4428102844", "0C5050503C", "4464544C44", "0008364100", "00007F0000", "0041360800", "0804081008",
}

local glyphs = {}
for i, hex in ipairs(COLUMNS) do
  local columns = {}
  for c = 1, 5 do
    columns[c] = tonumber(hex:sub(2 * c - 1, 2 * c), 16)
  end
  glyphs[31 + i] = columns
end

-- The pixels of `text` at scale 1 as rows of booleans, font.height rows
-- of #text * font.advance columns.
function font.mask(text)
  local rows = {}
  for y = 0, font.height - 1 do
    local row = {}
    for i = 1, #text do
      local columns = glyphs[text:byte(i)] or glyphs[63]
      for c = 1, font.advance do
        local bits = columns[c] or 0
        row[(i - 1) * font.advance + c] = math.floor(bits / 2 ^ y) % 2 == 1
      end
    end
    rows[y + 1] = row
  end
  return rows
end

return font
