// The toolkit's only script: confirmations before a post, async events, message boxes, the trees
// that load on demand and the trees' keyboard, and the page scaled down to a narrow screen. Scroll
// positions of trees and the focus stay where they were across async updates and posts.
'use strict';
(function () {
  const form = document.getElementById('iwform');
  if (!form) return;
  const formId = form.elements.__form ? form.elements.__form.value : '';
  const stateKey = 'iw-page-state';

  // ---------------------------------------------------------------------------------------------
  // Async events, one at a time in the order they were made. Typing and scrolling only need their
  // last event: a newer one of the same control replaces one still waiting.

  const queue = [];
  let current = null; // the event on its way
  let busy = false;
  let leaving = false;
  let idleWaiters = [];

  function eventKey(value) {
    const parts = value.split(':');
    return parts[0] + ':' + parts[1];
  }

  function sendAsync(eventValue, replaceWaiting) {
    if (leaving) return;
    if (replaceWaiting) {
      const waiting = queue.find((e) => e.replaceWaiting && eventKey(e.value) === eventKey(eventValue));
      if (waiting) {
        waiting.value = eventValue;
        return;
      }
    }
    queue.push({ value: eventValue, replaceWaiting });
    if (!busy) pump();
  }

  function whenIdle() {
    return busy ? new Promise((resolve) => idleWaiters.push(resolve)) : Promise.resolve();
  }

  function pump() {
    const next = queue.shift();
    if (!next) {
      busy = false;
      current = null;
      form.removeAttribute('aria-busy');
      const waiters = idleWaiters;
      idleWaiters = [];
      for (const resolve of waiters) resolve();
      return;
    }
    busy = true;
    current = next;
    // Screen readers (and tests) can tell that the page is still being brought up to date.
    form.setAttribute('aria-busy', 'true');
    syncTreeScrolls();
    const body = new URLSearchParams(new FormData(form));
    body.set('__event', next.value);
    const posted = postedScrolls();
    fetch('/async', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body,
    })
      .then((response) => response.json())
      .then((answer) => {
        if (answer.reload) {
          leave();
          return;
        }
        applyAnswer(answer, posted);
      })
      .catch(() => leave())
      .finally(() => {
        if (!leaving) pump();
      });
  }

  function leave() {
    leaving = true;
    window.location.assign('/');
  }

  function applyAnswer(answer, posted) {
    form.elements.__seq.value = answer.seq;
    // A page shown before its session existed gets the session's token with the first answer.
    if (answer.token && form.elements.__token) form.elements.__token.value = answer.token;
    const focused = document.activeElement;
    const focusId = focused && focused !== document.body ? focused.id : '';
    const caret =
      focused instanceof HTMLInputElement && focused.selectionStart !== null
        ? [focused.selectionStart, focused.selectionEnd]
        : null;
    const scrolls = currentScrolls();
    for (const update of answer.updates || []) {
      const element = document.getElementById(update.id);
      if (element) element.outerHTML = update.html;
    }
    restoreScrolls(scrolls, posted);
    if (focusId && document.activeElement !== document.getElementById(focusId)) {
      const element = document.getElementById(focusId);
      if (element) {
        element.focus({ preventScroll: true });
        if (caret && element instanceof HTMLInputElement) element.setSelectionRange(caret[0], caret[1]);
      }
    }
    if (keyFocus && queue.length === 0) {
      // The keyboard moved the selection to a row the page did not hold: it has it now.
      const tree = document.getElementById(keyFocus);
      keyFocus = null;
      const item = tree && (tree.querySelector('[role="treeitem"][aria-selected="true"]') ||
        tree.querySelector('[role="treeitem"][tabindex="0"]'));
      if (item) focusItem(tree, item);
    }
    for (const text of answer.messages || []) showMessage(text);
    if (typeof answer.feedback === 'string') setFeedback(answer.feedback);
    for (const tree of onDemandTrees()) checkWindow(tree);
    form.dispatchEvent(new CustomEvent('iw:updated'));
  }

  // ---------------------------------------------------------------------------------------------
  // Trees. One that loads on demand has its rows in a scrolling box; of those the page holds a
  // window (data-first, data-count of data-rows), and asks for another as the view nears its edge.
  // Its scroll position goes with every post in a hidden field named after the tree.

  const onDemandTrees = () => form.querySelectorAll('.iw-tree-ondemand');
  const plainTrees = () => form.querySelectorAll('.iw-tree:not(.iw-tree-ondemand)');
  const scrollerOf = (tree) =>
    tree.classList.contains('iw-tree-ondemand') ? tree.querySelector('.iw-tree-scroll') : tree;
  const rowsOf = (tree) => tree.querySelector('.iw-tree-rows');
  // Rows are drawn larger on a narrow screen (CSS zoom); the server counts in rows of the design's
  // height, so positions go to it divided by the zoom and come from it multiplied.
  const zoomOf = (rows) => (rows && parseFloat(getComputedStyle(rows).zoom)) || 1;
  const rowPx = (rows) => (Number(rows.dataset.rowHeight) || 24) * zoomOf(rows);
  const designTop = (tree) => Math.round(scrollerOf(tree).scrollTop / zoomOf(rowsOf(tree)));
  const setDesignTop = (tree, top) => {
    scrollerOf(tree).scrollTop = top * zoomOf(rowsOf(tree));
  };
  const scrollFieldOf = (tree) => {
    const rows = rowsOf(tree);
    return rows && rows.querySelector('input[type="hidden"]');
  };

  function syncTreeScrolls() {
    for (const tree of onDemandTrees()) {
      const field = scrollFieldOf(tree);
      if (field) field.value = String(designTop(tree));
    }
  }

  function postedScrolls() {
    const posted = {};
    for (const tree of onDemandTrees()) {
      const field = scrollFieldOf(tree);
      if (field) posted[tree.id] = field.value;
    }
    return posted;
  }

  function currentScrolls() {
    const scrolls = {};
    for (const tree of form.querySelectorAll('.iw-tree')) {
      const scroller = scrollerOf(tree);
      if (scroller) scrolls[tree.id] = { scroller, top: scroller.scrollTop, left: scroller.scrollLeft };
    }
    return scrolls;
  }

  // After an update: a box that was replaced gets its position back, unless the server moved it
  // (a new search starts at the top); one that stayed keeps what the user did meanwhile.
  function restoreScrolls(scrolls, posted) {
    for (const tree of form.querySelectorAll('.iw-tree')) {
      const before = scrolls[tree.id];
      const scroller = scrollerOf(tree);
      if (!before || !scroller) continue;
      const rows = rowsOf(tree);
      const sent = posted && posted[tree.id];
      if (rows && sent !== undefined && rows.dataset.scrollTop !== sent) {
        setDesignTop(tree, Number(rows.dataset.scrollTop));
      } else if (scroller !== before.scroller) {
        scroller.scrollTop = before.top;
        scroller.scrollLeft = before.left;
      }
    }
    syncTreeScrolls();
  }

  function checkWindow(tree) {
    const rows = rowsOf(tree);
    if (!rows || !scrollFieldOf(tree)) return; // a tree that takes no events
    const scroller = scrollerOf(tree);
    const height = rowPx(rows);
    const first = Number(rows.dataset.first);
    const end = first + Number(rows.dataset.count);
    const total = Number(rows.dataset.rows);
    const top = Math.floor(scroller.scrollTop / height);
    const bottom = Math.ceil((scroller.scrollTop + scroller.clientHeight) / height);
    const margin = 5;
    if ((first > 0 && top < first + margin) || (end < total && bottom > end - margin)) {
      sendAsync(tree.id + ':scroll', true);
    }
  }

  document.addEventListener(
    'scroll',
    (event) => {
      const scroller = event.target;
      if (!(scroller instanceof Element) || !scroller.classList.contains('iw-tree-scroll')) return;
      const tree = scroller.closest('.iw-tree-ondemand');
      const field = tree && scrollFieldOf(tree);
      if (field) field.value = String(designTop(tree));
      if (tree) checkWindow(tree);
    },
    true,
  );

  // What a post leaves for the page that answers it: the focus, and the scroll position of the
  // trees that the server does not know.
  function rememberPage(submitter) {
    const active = document.activeElement;
    // A tree item's button posts while the item has the focus; an item of a whole tree has no id of
    // its own, its button's stands for it.
    const item = (submitter || active) && (submitter || active).closest('[role="treeitem"]');
    const focusId = (item && (item.id || itemButton(item).id)) || (submitter && submitter.id) ||
      (active && active !== document.body ? active.id : '');
    const scrolls = {};
    for (const tree of plainTrees()) if (tree.id) scrolls[tree.id] = [tree.scrollTop, tree.scrollLeft];
    try {
      sessionStorage.setItem(stateKey, JSON.stringify({ form: formId, focus: focusId, scrolls }));
    } catch (e) {
      // Storage refused (private mode): the page just starts at the top.
    }
  }

  function restorePage() {
    let state = null;
    try {
      state = JSON.parse(sessionStorage.getItem(stateKey) || 'null');
      sessionStorage.removeItem(stateKey);
    } catch (e) {
      state = null;
    }
    for (const tree of onDemandTrees()) {
      const rows = rowsOf(tree);
      if (rows) setDesignTop(tree, Number(rows.dataset.scrollTop));
    }
    if (!state || state.form !== formId) return;
    for (const tree of plainTrees()) {
      const saved = state.scrolls && state.scrolls[tree.id];
      if (saved) [tree.scrollTop, tree.scrollLeft] = saved;
    }
    let element = state.focus && document.getElementById(state.focus);
    const item = element && element.closest('[role="treeitem"]');
    if (item) {
      element = item;
      focusItem(item.closest('.iw-tree'), item); // takes the Tab stop
    }
    const message = form.querySelector('.iw-message');
    if (message) {
      // The message has the focus; closing it gives the focus back.
      messageReturn = element;
    } else if (element) {
      element.focus({ preventScroll: true });
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Posts

  form.addEventListener('submit', (event) => {
    const submitter = event.submitter;
    if (submitter && submitter.closest('.iw-tree-ondemand')) {
      // Rows of a tree that loads on demand: clicks, expanding and collapsing go async.
      event.preventDefault();
      sendAsync(submitter.value, false);
      return;
    }
    if (busy) {
      // The page token moves on with every answer: wait for the async ones first.
      event.preventDefault();
      whenIdle().then(() => form.requestSubmit(submitter || undefined));
      return;
    }
    const text = submitter && submitter.dataset.confirm;
    if (text && !window.confirm(text)) {
      event.preventDefault();
      return;
    }
    syncTreeScrolls();
    rememberPage(submitter);
  });

  // ---------------------------------------------------------------------------------------------
  // Messages. The box is named by its text and has the focus while it is up; OK or Escape closes
  // it and gives the focus back to the control that was used.

  let messageReturn = null;
  let messageSerial = 0;

  // The box drawn on top: the last one in the page.
  const topMessage = () => {
    const boxes = form.querySelectorAll('.iw-message');
    return boxes.length ? boxes[boxes.length - 1] : null;
  };

  function prepareMessage(box) {
    const p = box.querySelector('p');
    if (p && !p.id) p.id = 'iw-message-text' + ++messageSerial;
    if (p) box.setAttribute('aria-labelledby', p.id);
  }

  function focusMessage() {
    const ok = topMessage() && topMessage().querySelector('.iw-message-ok');
    if (ok) ok.focus({ preventScroll: true });
  }

  function showMessage(text) {
    const active = document.activeElement;
    if (!topMessage() && active && active !== document.body) messageReturn = active;
    const box = document.createElement('div');
    box.className = 'iw-message';
    box.setAttribute('role', 'alertdialog');
    const p = document.createElement('p');
    p.textContent = text;
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'iw-message-ok';
    ok.textContent = 'OK';
    box.append(p, ok);
    form.append(box);
    prepareMessage(box);
    focusMessage();
  }

  function closeMessage(box) {
    box.remove();
    if (topMessage()) {
      focusMessage();
      return;
    }
    const back = messageReturn && (messageReturn.isConnected ? messageReturn : document.getElementById(messageReturn.id));
    messageReturn = null;
    if (back) back.focus({ preventScroll: true });
  }

  document.addEventListener('click', (event) => {
    const target = event.target;
    if (target instanceof Element && target.classList.contains('iw-message-ok')) {
      closeMessage(target.closest('.iw-message'));
    }
  });

  document.addEventListener('keydown', (event) => {
    const box = event.key === 'Escape' && topMessage();
    if (!box) return;
    event.preventDefault();
    closeMessage(box);
  });

  // ---------------------------------------------------------------------------------------------
  // The trees' keyboard. Each tree is one Tab stop (roving tabindex): Up and Down go to the item
  // before and after, Home and End to the first and last, Right opens an item or goes to its first
  // child, Left closes it or goes to its parent, Enter does what a double-click does, Space (and
  // Enter where there is no double-click) what a click does. In a tree that loads on demand the
  // moves select, as a click does, and name the row by its position, so that a row the page does
  // not hold yet comes with the answer; in a tree that posts its clicks the moves only take the
  // focus, and Enter or Space selects.

  let keyFocus = null; // the tree whose selection the keyboard moved out of the page's rows
  let keyRow = null; // { tree, row }: the row that move asked for, until it is in the page

  const itemButton = (item) => item.querySelector(':scope > .iw-tvitem');
  const treeList = (tree) => tree.querySelector('[role="tree"]');
  const isStructural = (entry) => entry && !/:(row|scroll|click):/.test(entry.value + ':');

  function focusItem(tree, item) {
    for (const other of tree.querySelectorAll('[role="treeitem"][tabindex="0"]')) other.tabIndex = -1;
    item.tabIndex = 0;
    item.focus();
  }

  function postEvent(value) {
    const marker = document.createElement('input');
    marker.type = 'hidden';
    marker.name = '__event';
    marker.value = value;
    form.append(marker);
    form.requestSubmit();
  }

  // The item's index: on its row, or at the end of its button's event.
  const itemIndex = (item) => item.dataset.item || itemButton(item).value.split(':').pop();

  function activate(tree, item, enter) {
    const button = itemButton(item);
    const dblclick = enter && treeList(tree).dataset.dblclick;
    const value = tree.id + ':' + (dblclick ? 'dblclick' : 'click') + ':' + itemIndex(item);
    if (!dblclick && !(button instanceof HTMLButtonElement)) return;
    if (tree.classList.contains('iw-tree-ondemand')) {
      sendAsync(value, false);
    } else if (dblclick) {
      postEvent(value);
    } else {
      button.click();
    }
  }

  function wholeTreeKey(tree, item, key) {
    const items = [...tree.querySelectorAll('[role="treeitem"]')];
    const at = items.indexOf(item);
    let target = null;
    if (key === 'ArrowDown') target = items[at + 1];
    else if (key === 'ArrowUp') target = items[at - 1];
    else if (key === 'Home') target = items[0];
    else if (key === 'End') target = items[items.length - 1];
    else if (key === 'ArrowRight') target = item.querySelector(':scope > [role="group"] > [role="treeitem"]');
    else if (key === 'ArrowLeft') target = item.parentElement.closest('[role="treeitem"]');
    if (target) focusItem(tree, target);
  }

  function onDemandKey(tree, item, key) {
    const rows = rowsOf(tree);
    const total = Number(rows.dataset.rows);
    const clickable = itemButton(item) instanceof HTMLButtonElement;
    const pending = keyRow && keyRow.tree === tree.id ? keyRow.row : null;
    const row = pending !== null ? pending : Number(item.dataset.row);
    const inView = Math.max(1, Math.floor(scrollerOf(tree).clientHeight / rowPx(rows)));
    let target = null;
    if (key === 'ArrowDown') target = row + 1;
    else if (key === 'ArrowUp') target = row - 1;
    else if (key === 'Home') target = 0;
    else if (key === 'End') target = total - 1;
    else if (key === 'PageDown') target = row + inView;
    else if (key === 'PageUp') target = row - inView;
    else if (key === 'ArrowRight' || key === 'ArrowLeft') {
      const open = item.getAttribute('aria-expanded');
      const toggle = document.getElementById(itemButton(item).id + '_toggle');
      if (key === 'ArrowRight' && open === 'false' && toggle) return sendAsync(toggle.value, false);
      if (key === 'ArrowLeft' && open === 'true' && toggle) return sendAsync(toggle.value, false);
      if (key === 'ArrowRight' && open === 'true') target = row + 1;
      if (key === 'ArrowLeft' && Number(item.getAttribute('aria-level')) > 1) {
        const level = String(Number(item.getAttribute('aria-level')) - 1);
        let parent = item.previousElementSibling;
        while (parent && parent.getAttribute('aria-level') !== level) parent = parent.previousElementSibling;
        if (parent) {
          target = Number(parent.dataset.row);
        } else if (clickable) {
          // The parent is above the rows in the page: the server knows it.
          keyFocus = tree.id;
          return sendAsync(tree.id + ':parent:' + item.dataset.item, false);
        }
      }
    }
    if (target === null) return;
    target = Math.max(0, Math.min(total - 1, target));
    if (target === row) return;
    const there = rows.querySelector('[role="treeitem"][data-row="' + target + '"]');
    if (there) focusItem(tree, there);
    if (clickable) {
      keyRow = { tree: tree.id, row: target };
      if (!there) keyFocus = tree.id;
      sendAsync(tree.id + ':row:' + target, true);
    } else if (!there) {
      // Nothing to select: scrolling brings the rows, as the wheel does.
      scrollerOf(tree).scrollTop = target * rowPx(rows);
    }
  }

  function treeKey(event) {
    const item = event.target instanceof Element && event.target.closest('[role="treeitem"]');
    const tree = item && item.closest('.iw-tree');
    if (!tree || event.altKey || event.ctrlKey || event.metaKey) return;
    const key = event.key;
    if (!['ArrowDown', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', 'Enter', ' '].includes(key)) return;
    event.preventDefault();
    if (key === 'Enter' || key === ' ') {
      activate(tree, item, key === 'Enter');
      return;
    }
    if (!tree.classList.contains('iw-tree-ondemand')) {
      wholeTreeKey(tree, item, key);
      return;
    }
    // Positions change when an item opens or closes: the move waits for that answer.
    if (isStructural(current) || queue.some(isStructural)) {
      const id = item.id;
      whenIdle().then(() => {
        const again = document.getElementById(id);
        if (again) onDemandKey(again.closest('.iw-tree'), again, key);
      });
      return;
    }
    onDemandKey(tree, item, key);
  }

  form.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    const target = event.target;
    // Down in a tree's search box goes into its rows.
    if (event.key === 'ArrowDown' && target instanceof HTMLInputElement && target.closest('.iw-tree-ondemand')) {
      const tree = target.closest('.iw-tree-ondemand');
      const item = tree.querySelector('[role="treeitem"][tabindex="0"]');
      if (item) {
        event.preventDefault();
        focusItem(tree, item);
      }
      return;
    }
    treeKey(event);
  });

  // A click on an item's buttons gives the focus to the item, as the keyboard does.
  form.addEventListener('mousedown', (event) => {
    const target = event.target instanceof Element && event.target.closest('.iw-tvitem, .iw-tree-toggle');
    const item = target && target.closest('[role="treeitem"]');
    if (!item || event.button !== 0) return;
    event.preventDefault();
    focusItem(item.closest('.iw-tree'), item);
  });

  form.addEventListener('dblclick', (event) => {
    const target = event.target instanceof Element && event.target.closest('.iw-tvitem');
    const tree = target && target.closest('.iw-tree-ondemand');
    if (tree && treeList(tree).dataset.dblclick) activate(tree, target.closest('[role="treeitem"]'), true);
  });

  // The keyboard's row is in the page once the answer that selected it came.
  form.addEventListener('iw:updated', () => {
    if (queue.length === 0) keyRow = null;
  });

  // ---------------------------------------------------------------------------------------------
  // Narrow screens. A form is laid out as designed while the window holds its width. On a narrower
  // screen it reflows: the controls of each container stack in one column in their designed order
  // (top to bottom, then left to right; a line of controls at one height stays a line), at full
  // width, with targets and text of a size a finger and an eye can use (iw.css, html.iw-reflow).

  const containersOf = (page) => [page, ...page.querySelectorAll('.iw-region, .iw-tabpage')];
  const designed = (control, side) => parseFloat(control.style[side]) || 0;

  // The reading order of a container's controls: a label just above a control goes with it; units
  // that overlap in height form a band, read left to right (a column of buttons top to bottom);
  // bands top to bottom. A band of single controls at one height (a label and its entry, OK and
  // Cancel) stays a line.
  function markFlow(page) {
    for (const container of containersOf(page)) {
      const controls = [...container.children].filter((c) => c.classList.contains('iw-ctl') && !c.hidden);
      const box = (c) => ({ left: designed(c, 'left'), top: designed(c, 'top'),
        bottom: designed(c, 'top') + (designed(c, 'height') || 17) });
      const glued = new Set();
      const units = [];
      for (const control of controls) {
        if (glued.has(control)) continue;
        const b = box(control);
        const below = control.classList.contains('iw-label') && controls.find((c) => c !== control &&
          !glued.has(c) && Math.abs(designed(c, 'left') - b.left) <= 4 && designed(c, 'top') >= b.bottom - 4 &&
          designed(c, 'top') - b.bottom <= 12);
        if (below) {
          glued.add(below);
          units.push({ members: [control, below], left: b.left, top: b.top, bottom: box(below).bottom });
        } else {
          units.push({ members: [control], ...b });
        }
      }
      units.sort((a, b) => a.top - b.top || a.left - b.left);
      const bands = [];
      for (const unit of units) {
        const band = bands[bands.length - 1];
        if (band && unit.top < band.bottom - 2) {
          band.units.push(unit);
          band.bottom = Math.max(band.bottom, unit.bottom);
        } else {
          bands.push({ units: [unit], bottom: unit.bottom });
        }
      }
      let order = 0;
      for (const band of bands) {
        band.units.sort((a, b) => a.left - b.left || a.top - b.top);
        const line = band.units.length > 1 && band.units.every((u) => u.members.length === 1 &&
          Math.abs(u.top - band.units[0].top) <= 6 && !u.members[0].classList.contains('iw-tree'));
        for (const unit of band.units) {
          for (const control of unit.members) {
            control.style.order = String(order++);
            control.classList.toggle('iw-inline', line);
          }
        }
      }
    }
  }

  function fitPage() {
    const page = form.querySelector('.iw-page');
    if (!page) return;
    const root = document.documentElement;
    const positions = [...onDemandTrees()].filter(scrollerOf).map((tree) => [tree, designTop(tree)]);
    const body = getComputedStyle(document.body);
    const room = root.clientWidth - parseFloat(body.paddingLeft) - parseFloat(body.paddingRight);
    const width = parseFloat(page.style.width) || page.offsetWidth;
    const narrow = room > 0 && width > room;
    if (narrow) markFlow(page);
    if (narrow === root.classList.contains('iw-reflow')) return;
    root.classList.toggle('iw-reflow', narrow);
    // The rows changed size: each tree shows the same rows as before.
    for (const [tree, top] of positions) setDesignTop(tree, top);
  }

  window.addEventListener('resize', fitPage);
  // An answer that replaced controls: the new ones take their places in the column too.
  form.addEventListener('iw:updated', () => {
    const page = form.querySelector('.iw-page');
    if (page && document.documentElement.classList.contains('iw-reflow')) markFlow(page);
  });

  form.addEventListener('keydown', (event) => {
    // A tree's search follows the typing; Enter there posts nothing.
    const target = event.target;
    if (event.key === 'Enter' && target instanceof HTMLInputElement && target.closest('.iw-tree-ondemand')) {
      event.preventDefault();
    }
  });

  form.addEventListener('keyup', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.dataset.asyncKeyup && event.key !== 'Enter') {
      sendAsync(target.name + ':asynckeyup', true);
    }
  });

  form.addEventListener('change', (event) => {
    const group = event.target instanceof Element && event.target.closest('[data-change-event]');
    if (!group) return;
    const marker = document.createElement('input');
    marker.type = 'hidden';
    marker.name = '__event';
    marker.value = group.dataset.changeEvent;
    form.append(marker);
    form.requestSubmit();
  });

  // The feedback line: a live region, announced when its text changes. A line that came with the
  // page is written again once the page is up, so that it is announced as well.
  function setFeedback(text) {
    const line = document.getElementById('iw-feedback');
    if (line) line.textContent = text;
  }

  const feedback = document.getElementById('iw-feedback');
  if (feedback && feedback.textContent) {
    const text = feedback.textContent;
    feedback.textContent = '';
    setTimeout(() => setFeedback(text), 50);
  }

  fitPage();
  restorePage();
  for (const box of form.querySelectorAll('.iw-message')) prepareMessage(box);
  focusMessage();
  for (const tree of onDemandTrees()) checkWindow(tree);
})();
