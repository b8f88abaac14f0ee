// The PC's screen and keyboard in a page: the server sends what changed
// (cells, cursor, mode, border, drives); this draws it as a VGA does and
// sends the PC's keys back.
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  // For tests: "on" or "off" holds blinking text and the cursor in that phase.
  const heldPhase = params.get('blink');

  const COLUMNS = 80, ROWS = 25, CELL_W = 9, CELL_H = 16, BORDER = 8;
  const WIDTH = COLUMNS * CELL_W + 2 * BORDER, HEIGHT = ROWS * CELL_H + 2 * BORDER;
  // The colour adapter's sixteen colours (brown's green halved, as on a real one).
  const PALETTE = [
    [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
    [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
    [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
    [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
  ];
  const pixel = (c) => ((0xFF << 24) | (c[2] << 16) | (c[1] << 8) | c[0]) >>> 0;  // RGBA, little-endian
  const COLOURS = PALETTE.map(pixel);
  const BLACK = COLOURS[0], GREY = COLOURS[7], WHITE = COLOURS[15];
  // A VGA's frame rate: the cursor blinks every 16 frames, blinking text every 32.
  const BLINK_TICK_MS = 1000 * 8 / 70;

  const canvas = document.getElementById('screen');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(WIDTH, HEIGHT);
  const pixels = new Uint32Array(image.data.buffer);
  pixels.fill(BLACK);

  const screen = {
    cells: new Uint8Array(COLUMNS * ROWS * 2),
    mode: 3, border: 0, mono: false,
    cursorRow: 0, cursorCol: 0, cursorStart: 0x20, cursorEnd: 0,
  };
  let font = null;  // 256 glyphs of 16 rows, bit 7 the leftmost pixel
  let textOn = heldPhase !== 'off', cursorOn = heldPhase !== 'off';
  let dirty = null;  // [x0, y0, x1, y1] of pixels to put
  let updates = 0;
  let poweredOff = false;

  // --- drawing, as the PNG pictures are drawn -------------------------------------

  function look(attr) {
    if (!screen.mono) return { fg: COLOURS[attr & 15], bg: COLOURS[(attr >> 4) & 7], underline: false };
    const fg = attr & 7, bg = (attr >> 4) & 7;
    if (bg === 7 && fg === 0) return { fg: BLACK, bg: GREY, underline: false };  // inverse
    if (fg === 0) return { fg: BLACK, bg: BLACK, underline: false };             // not shown
    return { fg: (attr & 8) ? WHITE : GREY, bg: BLACK, underline: fg === 1 };
  }

  function cursorHidden() {
    return (screen.cursorStart & 0x20) !== 0 || (screen.cursorStart & 0x1F) > (screen.cursorEnd & 0x1F);
  }

  function markDirty(x0, y0, x1, y1) {
    if (!dirty) dirty = [x0, y0, x1, y1];
    else dirty = [Math.min(dirty[0], x0), Math.min(dirty[1], y0), Math.max(dirty[2], x1), Math.max(dirty[3], y1)];
  }

  function drawCell(index) {
    if (!font) return;
    const row = Math.floor(index / COLUMNS), col = index % COLUMNS;
    const ch = screen.cells[2 * index], attr = screen.cells[2 * index + 1];
    const l = look(attr);
    const glyphShown = !(attr & 0x80) || textOn;
    const cursorHere = cursorOn && !cursorHidden() && row === screen.cursorRow && col === screen.cursorCol;
    // The cursor's lines are counted in the adapter's own cell height.
    const adapterLines = screen.mono ? 14 : 8;
    const cursorStart = screen.cursorStart & 0x1F, cursorEnd = screen.cursorEnd & 0x1F;
    const x = BORDER + col * CELL_W, y = BORDER + row * CELL_H;
    for (let line = 0; line < CELL_H; line++) {
      let bits = 0;
      if (glyphShown) {
        bits = font[ch * CELL_H + line] << 1;
        // The line-drawing characters reach into the ninth column so that lines join.
        if (ch >= 0xC0 && ch <= 0xDF) bits |= (bits >> 1) & 1;
        if (l.underline && line === CELL_H - 1) bits = 0x1FF;
      }
      const cursorLine = Math.floor(line * adapterLines / CELL_H);
      if (cursorHere && cursorLine >= cursorStart && cursorLine <= cursorEnd) bits = 0x1FF;
      let at = (y + line) * WIDTH + x;
      for (let bit = CELL_W - 1; bit >= 0; bit--) pixels[at++] = (bits >> bit) & 1 ? l.fg : l.bg;
    }
    markDirty(x, y, x + CELL_W, y + CELL_H);
  }

  function drawBorder() {
    const colour = screen.mono ? BLACK : COLOURS[screen.border & 15];
    for (let y = 0; y < HEIGHT; y++) {
      const inside = y >= BORDER && y < HEIGHT - BORDER;
      for (let x = 0; x < WIDTH; x++) {
        if (inside && x === BORDER) x = WIDTH - BORDER;
        pixels[y * WIDTH + x] = colour;
      }
    }
    markDirty(0, 0, WIDTH, HEIGHT);
  }

  function drawAll() {
    drawBorder();
    for (let i = 0; i < COLUMNS * ROWS; i++) drawCell(i);
  }

  function show() {
    if (!dirty) return;
    const [x0, y0, x1, y1] = dirty;
    context.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
    dirty = null;
  }

  const cursorIndex = () => screen.cursorRow * COLUMNS + screen.cursorCol;
  const onScreen = (i) => i >= 0 && i < COLUMNS * ROWS;

  // Kind 1: mode, border, mono, cursor row, column, start, end; then runs of
  // (first cell, count, count character-attribute pairs).
  function applyScreen(bytes) {
    const oldCursor = cursorIndex();
    const [mode, border, mono, cursorRow, cursorCol, cursorStart, cursorEnd] = bytes.subarray(1, 8);
    const whole = mode !== screen.mode || border !== screen.border || (mono !== 0) !== screen.mono;
    Object.assign(screen, { mode, border, mono: mono !== 0, cursorRow, cursorCol, cursorStart, cursorEnd });
    const changed = [];
    let at = 8;
    while (at + 4 <= bytes.length) {
      const first = bytes[at] | (bytes[at + 1] << 8), count = bytes[at + 2] | (bytes[at + 3] << 8);
      at += 4;
      if (first + count > COLUMNS * ROWS || at + 2 * count > bytes.length) break;
      screen.cells.set(bytes.subarray(at, at + 2 * count), 2 * first);
      for (let i = 0; i < count; i++) changed.push(first + i);
      at += 2 * count;
    }
    if (whole) {
      drawAll();
    } else {
      for (const i of changed) drawCell(i);
      if (onScreen(oldCursor)) drawCell(oldCursor);
      if (onScreen(cursorIndex())) drawCell(cursorIndex());
    }
    show();
    const text = mode === 7 || mode <= 3;
    showNote(text ? '' : `The PC shows graphics (mode ${mode}), which this page does not draw.`);
    updates++;
  }

  function blinkTick() {
    const tick = (blinkTick.count = (blinkTick.count || 0) + 1);
    cursorOn = !cursorOn;
    const textWas = textOn;
    textOn = (tick & 2) === 0;
    if (textOn !== textWas) {
      for (let i = 0; i < COLUMNS * ROWS; i++) if (screen.cells[2 * i + 1] & 0x80) drawCell(i);
    }
    if (onScreen(cursorIndex())) drawCell(cursorIndex());
    show();
  }
  if (!heldPhase) setInterval(blinkTick, BLINK_TICK_MS);

  // The screen as large as the window lets it be: whole steps of its size
  // (crisp pixels) where two or more fit or one fills nearly as much (within
  // a tenth), else the largest smooth scale, down as well as up. In the
  // device's own pixels.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const box = document.getElementById('screen-box');
    const scale = Math.min(box.clientWidth * ratio / WIDTH, box.clientHeight * ratio / HEIGHT);
    if (!(scale > 0)) return;
    const whole = Math.floor(scale);
    const step = whole >= 2 || (whole === 1 && scale < 1.1) ? whole : scale;
    canvas.style.width = `${Math.floor(WIDTH * step) / ratio}px`;
    canvas.style.height = `${Math.floor(HEIGHT * step) / ratio}px`;
    canvas.classList.toggle('smooth', step !== whole);
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', () => { fit(); backToScreen(); });

  // A note over the screen: text, and buttons as [label, action] pairs.
  function showNote(text, ...buttons) {
    const note = document.getElementById('note');
    note.hidden = !text;
    note.replaceChildren();
    if (text) {
      const span = document.createElement('span');
      span.textContent = text;
      for (const [label, action] of buttons) {
        const b = element('button', { type: 'button', textContent: label });
        b.addEventListener('click', action);
        span.append(b);
      }
      note.append(span);
    }
  }

  // --- the connection ---------------------------------------------------------------

  let socket = null;
  let screenSeen = false;
  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function connect() {
    screenSeen = false;
    showNote('Connecting…');
    socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws?token=${encodeURIComponent(token)}`);
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => {
      for (const b of document.querySelectorAll('button')) b.disabled = false;
    });
    socket.addEventListener('message', (event) => {
      if (typeof event.data === 'string') {
        const message = JSON.parse(event.data);
        if (message.type === 'state') showState(message);
        else if (message.type === 'bell') bell();
        else if (message.type === 'off') powerOff();
        return;
      }
      const bytes = new Uint8Array(event.data);
      if (bytes[0] === 2 && bytes.length === 1 + 256 * CELL_H) {
        font = bytes.slice(1);
        drawAll();
        show();
      } else if (bytes[0] === 1) {
        screenSeen = true;
        applyScreen(bytes);
      }
    });
    const thisSocket = socket;
    socket.addEventListener('close', () => {
      if (socket !== thisSocket) return;
      for (const b of document.querySelectorAll('#bar button, #panel button')) b.disabled = true;
      if (!poweredOff) showNote('The connection to the PC is closed.', ['Reconnect', connect]);
    });
  }

  function powerOff() {
    poweredOff = true;
    showNote('The PC is off.');
    const shot = document.getElementById('screenshot');
    shot.removeAttribute('href');
    shot.classList.add('off');
    shot.setAttribute('aria-disabled', 'true');
    shot.title = 'The PC is off: no screen to take';
  }

  let audio = null;
  function bell() {
    try {
      audio = audio || new AudioContext();
      const tone = audio.createOscillator(), gain = audio.createGain();
      tone.frequency.value = 800;
      gain.gain.value = 0.1;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) { /* no sound here */ }
  }

  // --- the panel and the status row ---------------------------------------------------

  const panel = document.getElementById('panel');
  let images = [];
  let drives = [];

  function element(tag, properties, ...children) {
    const e = Object.assign(document.createElement(tag), properties);
    e.append(...children);
    return e;
  }

  // A name cut to `most` characters with an ellipsis; the whole in its tooltip.
  const NAME_SHOWN = 40;
  function shortName(name, most = NAME_SHOWN) {
    const characters = [...name];
    return characters.length <= most ? name : characters.slice(0, most - 1).join('') + '…';
  }

  function backToScreen() { canvas.focus(); }

  function showState(state) {
    images = state.images;
    drives = state.drives;
    document.getElementById('drives-status').textContent = state.status;
    document.getElementById('message').textContent = state.message;
    document.getElementById('status').title = state.message ? `${state.status} | ${state.message}` : state.status;
    const rows = state.drives.map((drive, index) => {
      const select = element('select', { className: 'images', title: `An image of the machine folder for ${drive.letter}:` },
        ...images.map((name) => element('option', { value: name, title: name, selected: name === drive.image }, shortName(name))));
      const insert = element('button', { type: 'button', className: 'insert', textContent: 'Insert' });
      insert.addEventListener('click', () => {
        if (select.selectedIndex >= 0) send({ type: 'insert', drive: index, index: select.selectedIndex });
        backToScreen();
      });
      const eject = element('button', { type: 'button', className: 'eject', textContent: 'Eject', disabled: !drive.image });
      eject.addEventListener('click', () => { send({ type: 'eject', drive: index }); backToScreen(); });
      const tab = element('input', { type: 'checkbox', className: 'protect', checked: drive.protected, disabled: !drive.image });
      tab.addEventListener('change', () => { send({ type: 'protect', drive: index, on: tab.checked }); backToScreen(); });
      const download = element('a', { className: 'download', textContent: 'Download',
        title: drive.image ? `${drive.image} as it is now` : 'No diskette in the drive' });
      if (drive.image && !poweredOff) {
        download.href = `drive?token=${encodeURIComponent(token)}&drive=${index}`;
        download.download = drive.image;
      } else {
        download.classList.add('off');
      }
      return element('div', { className: 'drive', id: `drive-${drive.letter}` },
        element('span', { className: 'letter' }, `${drive.letter}:`),
        element('span', { className: 'image', title: drive.image || 'no diskette' }, drive.image || 'no diskette'),
        element('label', {}, tab, ' write-protected'),
        select, insert, eject, download);
    });
    panel.replaceChildren(...rows);
    showUploadDrives();
    fit();
  }

  const panelButton = document.getElementById('panel-button');
  panelButton.addEventListener('click', () => {
    panel.hidden = !panel.hidden;
    panelButton.setAttribute('aria-expanded', String(!panel.hidden));
    if (!panel.hidden) send({ type: 'list' });  // images added to the folder since
    fit();
    backToScreen();
  });
  document.getElementById('reset').addEventListener('click', () => { send({ type: 'reset' }); backToScreen(); });
  document.getElementById('break').addEventListener('click', () => { send({ type: 'break' }); backToScreen(); });
  document.getElementById('power').addEventListener('click', () => {
    if (confirm('Power the PC off? The server stops with it.')) send({ type: 'power_off' });
    backToScreen();
  });
  document.getElementById('screenshot').addEventListener('click', () => setTimeout(backToScreen, 0));
  const fullscreen = document.getElementById('fullscreen');
  fullscreen.hidden = !document.fullscreenEnabled;
  fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('screen-box').requestFullscreen().catch(() => {});
    backToScreen();
  });

  // --- images of the user's into the machine folder -----------------------------------

  // The sizes of the diskettes the PC's drives take: 360K, 720K, 1.2M, 1.44M.
  const DISKETTE_SIZES = [368640, 737280, 1228800, 1474560];
  const uploadDrive = document.getElementById('upload-drive');
  let uploadDriveChosen = false;
  uploadDrive.addEventListener('change', () => { uploadDriveChosen = true; backToScreen(); });

  // A: B: ... and "folder only"; until the user picks, the first empty drive.
  function showUploadDrives() {
    const was = uploadDrive.value;
    const firstEmpty = drives.findIndex((d) => !d.image);
    uploadDrive.replaceChildren(
      ...drives.map((d, i) => element('option', { value: String(i) }, `${d.letter}:`)),
      element('option', { value: '' }, 'folder only'));
    uploadDrive.value = uploadDriveChosen ? was : (firstEmpty >= 0 ? String(firstEmpty) : '');
    if (uploadDrive.selectedIndex < 0) uploadDrive.value = '';
  }

  function say(text) { document.getElementById('message').textContent = text; }

  async function upload(file) {
    if (!DISKETTE_SIZES.includes(file.size)) {
      say(`${shortName(file.name)} is no diskette image: ${file.size} bytes is not the size of a 360K, 720K, 1.2M or 1.44M diskette`);
      return;
    }
    const drive = uploadDrive.value;
    const query = `token=${encodeURIComponent(token)}&name=${encodeURIComponent(file.name)}` + (drive === '' ? '' : `&drive=${drive}`);
    say(`${shortName(file.name)}: adding…`);
    try {
      const answer = await fetch(`upload?${query}`, { method: 'POST', body: file, headers: { 'Content-Type': 'application/octet-stream' } });
      const text = await answer.text();
      let reply = null;
      try { reply = JSON.parse(text); } catch (e) { /* a plain refusal */ }
      say(reply ? reply.message : `${shortName(file.name)}: ${text.trim() || answer.status}`);
    } catch (e) {
      say(`${shortName(file.name)}: the upload failed (${e.message})`);
    }
  }

  const picker = document.getElementById('image-file');
  document.getElementById('add-image').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files.length) upload(picker.files[0]);
    picker.value = '';
    backToScreen();
  });
  const dropZone = document.getElementById('drop');
  const carriesFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files');
  document.addEventListener('dragover', (e) => {
    if (!carriesFiles(e) || poweredOff) return;
    e.preventDefault();
    dropZone.hidden = false;
  });
  document.addEventListener('dragleave', (e) => { if (e.target === dropZone) dropZone.hidden = true; });
  document.addEventListener('drop', (e) => {
    dropZone.hidden = true;
    if (!carriesFiles(e)) return;
    e.preventDefault();
    if (!poweredOff && e.dataTransfer.files.length) upload(e.dataTransfer.files[0]);
    backToScreen();
  });

  // --- the keyboard -------------------------------------------------------------------

  // Scan codes of the printable ASCII characters, from 20h to 7Eh, on a US keyboard.
  const PRINTABLE_SCAN = [
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
  ];
  // Code page 437's upper half, for characters typed beyond ASCII.
  const CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0';
  // Keys without a character: [plain, SHIFT, CTRL, ALT] scan codes (character 0).
  const GREY_KEYS = {
    F1: [0x3B, 0x54, 0x5E, 0x68], F2: [0x3C, 0x55, 0x5F, 0x69], F3: [0x3D, 0x56, 0x60, 0x6A],
    F4: [0x3E, 0x57, 0x61, 0x6B], F5: [0x3F, 0x58, 0x62, 0x6C], F6: [0x40, 0x59, 0x63, 0x6D],
    F7: [0x41, 0x5A, 0x64, 0x6E], F8: [0x42, 0x5B, 0x65, 0x6F], F9: [0x43, 0x5C, 0x66, 0x70],
    F10: [0x44, 0x5D, 0x67, 0x71], F11: [0x85, 0x87, 0x89, 0x8B], F12: [0x86, 0x88, 0x8A, 0x8C],
    Home: [0x47, 0x47, 0x77, 0x97], ArrowUp: [0x48, 0x48, 0x8D, 0x98], PageUp: [0x49, 0x49, 0x84, 0x99],
    ArrowLeft: [0x4B, 0x4B, 0x73, 0x9B], ArrowRight: [0x4D, 0x4D, 0x74, 0x9D], End: [0x4F, 0x4F, 0x75, 0x9F],
    ArrowDown: [0x50, 0x50, 0x91, 0xA0], PageDown: [0x51, 0x51, 0x76, 0xA1], Insert: [0x52, 0x52, 0x92, 0xA2],
    Delete: [0x53, 0x53, 0x93, 0xA3],
  };
  // The keypad's digits give the keypad's own scan codes.
  const KEYPAD_SCAN = { Numpad0: 0x52, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad4: 0x4B, Numpad5: 0x4C,
    Numpad6: 0x4D, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadDecimal: 0x53, NumpadAdd: 0x4E,
    NumpadSubtract: 0x4A, NumpadMultiply: 0x37, NumpadDivide: 0x35 };
  // Scan codes by physical key, for CTRL and ALT chords.
  const LETTER_SCAN = (letter) => PRINTABLE_SCAN[letter.toLowerCase().charCodeAt(0) - 0x20];
  const ALT_ROW = { Digit1: 0x78, Digit2: 0x79, Digit3: 0x7A, Digit4: 0x7B, Digit5: 0x7C, Digit6: 0x7D,
    Digit7: 0x7E, Digit8: 0x7F, Digit9: 0x80, Digit0: 0x81, Minus: 0x82, Equal: 0x83 };
  // CTRL with punctuation gives the control characters above 1Ah.
  const CTRL_PUNCTUATION = { BracketLeft: [0x1B, 0x1A], Backslash: [0x1C, 0x2B], BracketRight: [0x1D, 0x1B],
    Digit6: [0x1E, 0x07], Minus: [0x1F, 0x0C], Digit2: [0x00, 0x03] };

  function pcCharacter(key) {
    const c = key.codePointAt(0);
    if (c < 0x80) return c;
    const at = CP437_HIGH.indexOf(key);
    return at < 0 ? -1 : 0x80 + at;
  }

  // The PC keystroke for a browser key: { scan, ascii }, 'break', or null.
  function keystroke(e) {
    const shift = e.shiftKey, ctrl = e.ctrlKey, alt = e.altKey;
    if ((e.code === 'Pause' || e.key === 'Cancel' || e.key === 'Pause') && ctrl) return 'break';
    const grey = GREY_KEYS[e.key];
    if (grey) return { scan: grey[alt ? 3 : ctrl ? 2 : shift ? 1 : 0], ascii: 0 };
    switch (e.key) {
      case 'Enter': return { scan: 0x1C, ascii: ctrl ? 0x0A : 0x0D };
      case 'Escape': return { scan: 0x01, ascii: 0x1B };
      case 'Backspace': return { scan: 0x0E, ascii: ctrl ? 0x7F : 0x08 };
      case 'Tab': return shift ? { scan: 0x0F, ascii: 0 } : { scan: 0x0F, ascii: 0x09 };
      default: break;
    }
    if (alt && !ctrl) {
      if (/^Key[A-Z]$/.test(e.code)) return { scan: LETTER_SCAN(e.code.slice(3)), ascii: 0 };
      if (ALT_ROW[e.code]) return { scan: ALT_ROW[e.code], ascii: 0 };
      return null;
    }
    if (ctrl && !alt) {
      if (/^Key[A-Z]$/.test(e.code)) {
        const letter = e.code.charCodeAt(3);
        return { scan: LETTER_SCAN(e.code.slice(3)), ascii: letter - 0x40 };
      }
      const p = CTRL_PUNCTUATION[e.code];
      return p ? { scan: p[1], ascii: p[0] } : null;
    }
    // A character (CTRL and ALT together are the AltGr of other layouts).
    if ([...e.key].length !== 1) return null;
    const ascii = pcCharacter(e.key);
    if (ascii < 0) return null;
    if (KEYPAD_SCAN[e.code]) return { scan: KEYPAD_SCAN[e.code], ascii };
    const scan = ascii >= 0x20 && ascii <= 0x7E ? PRINTABLE_SCAN[ascii - 0x20] : 0;
    return { scan, ascii };
  }

  document.addEventListener('keydown', (e) => {
    const t = e.target;
    if (t instanceof HTMLSelectElement || t instanceof HTMLInputElement) return;
    if (e.isComposing || poweredOff) return;
    const key = keystroke(e);
    if (!key) return;
    e.preventDefault();
    if (key === 'break') send({ type: 'break' });
    else send({ type: 'key', scan: key.scan, ascii: key.ascii });
  });

  // Pasted text is typed: the server gives the keys to the PC as it reads
  // them. At most PASTE_MOST characters a paste, so that a page full of
  // text never fills the keys that wait.
  const PASTE_MOST = 2000;
  function pastedKey(ch) {
    if (ch === '\n') return { scan: 0x1C, ascii: 0x0D };
    if (ch === '\t') return { scan: 0x0F, ascii: 0x09 };
    const ascii = pcCharacter(ch);
    if (ascii < 0x20 || ascii === 0x7F) return null;
    return { scan: ascii <= 0x7E ? PRINTABLE_SCAN[ascii - 0x20] : 0, ascii };
  }
  document.addEventListener('paste', (e) => {
    const t = e.target;
    if (t instanceof HTMLSelectElement || t instanceof HTMLInputElement || poweredOff) return;
    e.preventDefault();
    const characters = [...(e.clipboardData ? e.clipboardData.getData('text') : '').replace(/\r\n?/g, '\n')];
    const keys = characters.slice(0, PASTE_MOST).map(pastedKey).filter((k) => k);
    for (const k of keys) send({ type: 'key', scan: k.scan, ascii: k.ascii });
    const left = characters.length - Math.min(characters.length, PASTE_MOST);
    const skipped = Math.min(characters.length, PASTE_MOST) - keys.length;
    if (left > 0 || skipped > 0)
      say(`Pasted: ${keys.length} keys typed` + (left > 0 ? `, the ${left} characters after the first ${PASTE_MOST} left out` : '') +
          (skipped > 0 ? `, ${skipped} characters the PC has no key for left out` : ''));
  });

  // What tests and the curious read: the screen as text, and how many
  // screen updates have come.
  window.slotdisk = {
    text() {
      const lines = [];
      for (let r = 0; r < ROWS; r++) {
        let line = '';
        for (let c = 0; c < COLUMNS; c++) {
          const ch = screen.cells[2 * (r * COLUMNS + c)];
          line += ch >= 0x20 && ch < 0x7F ? String.fromCharCode(ch) : ' ';
        }
        lines.push(line);
      }
      return lines.join('\n');
    },
    cells() { return screen.cells; },
    get updates() { return updates; },
    get fontLoaded() { return font !== null; },
    get connected() { return socket !== null && socket.readyState === WebSocket.OPEN; },
    get screenSeen() { return screenSeen; },
    // As a network that drops the connection.
    dropConnection() { socket.close(); },
  };

  fit();
  connect();
  backToScreen();
})();
