#!/usr/bin/python3
"""The front panel in a real browser.

Each test serves a simulated controller with `kivo serve --http`, opens the
panel in headless Chromium (Selenium), acts on the page as a person would and
checks what the library sees through `kivo call --connect` or `kivo run`.
Every wait is for a condition, with a bound; each test saves a screenshot.
"""
import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_test_support import WAIT_S, PageTest, run

OPTIONS = None  # the command line: where kivo, the test program and the screenshots are


def lines_of(stream, into):
    for line in stream:
        into.put(line)
    into.put(None)


class Served:
    """`kivo serve` with a module in the slot and the panel on a free port."""

    def __init__(self, module):
        self.folder = tempfile.mkdtemp(prefix="kivo-panel-")
        self.socket = os.path.join(self.folder, "sim.sock")
        self.process = subprocess.Popen(
            [OPTIONS.kivo, "serve", "--module", module, "--socket", self.socket, "--http", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.output = queue.Queue()
        threading.Thread(target=lines_of, args=(self.process.stdout, self.output), daemon=True).start()
        self.url = None
        self.said = []
        while self.url is None:
            try:
                line = self.output.get(timeout=WAIT_S)
            except queue.Empty:
                raise AssertionError("kivo serve printed no panel address: " + "".join(self.said))
            if line is None:
                raise AssertionError("kivo serve ended: " + "".join(self.said))
            self.said.append(line)
            found = re.search(r"http://\S+", line)
            if found:
                self.url = found.group(0)

    def kivo(self, *words):
        done = subprocess.run([OPTIONS.kivo, *words[:1], "--connect", self.socket, *words[1:]],
                              capture_output=True, text=True, timeout=WAIT_S)
        if done.returncode != 0:
            raise AssertionError("kivo %s: %s%s" % (" ".join(words), done.stdout, done.stderr))
        return done.stdout

    def signal_value(self, name):
        """The value of a signal, as `kivo get` prints it."""
        text = self.kivo("get", name)
        found = re.search(re.escape(name) + r"\s*[=:]?\s*(-?[0-9.e+-]+)", text)
        if not found:
            raise AssertionError("kivo get %s printed: %s" % (name, text))
        return float(found.group(1))

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class PanelTest(PageTest):
    module = None

    def setUp(self):
        self.served = Served(self.module)
        self.addCleanup(self.served.close)
        self.open_page(self.served.url)

    def updates(self):
        return int(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-updates") or 0)


class DigitalPanel(PanelTest):
    module = "digital"

    def inputs(self):
        out = self.served.kivo("call", "DI_32", "1")
        return int(re.search(r"DI_32\(1\) = (\d+)", out).group(1))

    def test_clicking_an_input_switch_makes_DI_32_see_it(self):
        self.assertEqual(self.inputs(), 0)
        for bit in (5, 30):
            self.signal("di.%d" % bit, "button").click()
            self.until(lambda d: self.signal("di.%d" % bit, "button").get_attribute("aria-pressed") == "true",
                       "switch %d to show on" % bit)
        self.assertEqual(self.inputs(), (1 << 5) | (1 << 30))
        # The outputs the program writes light their lamps.
        self.served.kivo("call", "DO_32", "1", "0x9")
        self.until(lambda d: "on" in self.signal("do.3").get_attribute("class").split(), "lamp 3 to light")
        self.assertIn("on", self.signal("do.0").get_attribute("class").split())
        self.assertNotIn("on", self.signal("do.1").get_attribute("class").split())


class AnalogInputPanel(PanelTest):
    module = "6253a"

    def converted(self, channel):
        out = self.served.kivo("call", "Init_6253A", "1", ",", "Set_6253A_Channel_Gain_Mode", "1", str(channel),
                               "0", "0", ",", "Get_AD_FValue", "0")
        return float(re.search(r"Get_AD_FValue\(0\) = (\S+)", out).group(1))

    def test_moving_an_analog_slider_changes_what_Get_AD_FValue_returns(self):
        # The header names the module as the simulator and the library name it.
        self.assertEqual(self.driver.find_element(By.ID, "slot-module").text,
                         "6253A (the library's name: 6440) (identification byte 25)")
        self.assertAlmostEqual(self.converted(3), 0.0, delta=0.01)
        slider = self.signal("ai.3", "input[type=range]")
        # From the middle (0 V) three quarters of the way to the right end.
        ActionChains(self.driver).click_and_hold(slider).move_by_offset(slider.size["width"] * 3 // 8, 0) \
            .release().perform()
        field = self.signal("ai.3", "input.field")
        self.until(lambda d: float(field.get_attribute("value") or 0) > 5, "the field to follow the slider")
        shown = float(slider.get_attribute("value"))
        self.until(lambda d: float(field.get_attribute("value")) == shown, "the last slider position to be taken")
        self.assertAlmostEqual(self.served.signal_value("ai.3"), shown, delta=1e-9)
        self.assertAlmostEqual(self.converted(3), shown, delta=0.01)
        self.assertAlmostEqual(self.converted(2), 0.0, delta=0.01)
        # Each input's row shows the raw code its last conversion gave.
        code = int(self.served.signal_value("ai.3.code"))
        self.assertGreater(code, 16384)
        self.until(lambda d: self.signal("ai.3.code").text == str(code), "input 3's last code")

    def test_a_bad_value_typed_into_a_field_shows_the_refusal_and_changes_nothing(self):
        field = self.signal("ai.2", "input.field")
        field.send_keys(Keys.CONTROL, "a", Keys.NULL, "4.5", Keys.ENTER)
        self.until(lambda d: self.served.signal_value("ai.2") == 4.5, "a good value to be taken")
        for typed, says in (("25", "outside"), ("abc", "not a number")):
            field.send_keys(Keys.CONTROL, "a", Keys.NULL, typed, Keys.ENTER)
            message = self.driver.find_element(By.ID, "message")
            self.until(lambda d: message.is_displayed() and says in message.text, "the refusal of " + typed)
            self.assertIn("ai.2", message.text)
            self.until(lambda d: field.get_attribute("value") == "4.5", "the field to show the value kept")
            self.assertEqual(self.served.signal_value("ai.2"), 4.5)
        self.assertAlmostEqual(self.converted(2), 4.5, delta=0.01)


    def test_the_card_fits_at_common_widths_and_a_current_beyond_its_range_is_marked(self):
        card = self.driver.find_element(By.ID, "analog-input")
        for width in (1280, 1400):
            self.driver.set_window_size(width, 1700)
            self.until(lambda d: d.execute_script("return window.innerWidth") <= width, "the window at %d px" % width)
            fits = self.driver.execute_script("return arguments[0].scrollWidth <= arguments[0].clientWidth", card)
            self.assertTrue(fits, "the 6253A card overflows at %d px" % width)
            code = self.signal("ai.7.code")
            right = self.driver.execute_script(
                "return arguments[0].getBoundingClientRect().right <= arguments[1].getBoundingClientRect().right",
                code, card)
            self.assertTrue(right, "the last code column is cut off at %d px" % width)
            self.screenshot("analog_input_card_at_%d_px" % width)
        # 10 V across the shunt is far more than the 20 mA range reads.
        self.served.kivo("set", "ai.1=10")
        current = self.signal("ai.1.ma", "input.field")
        self.until(lambda d: current.get_attribute("data-over-range") == "true", "ai.1.ma marked over range")
        self.assertIn("over range", current.find_element(By.XPATH, "..").text)
        self.assertEqual(self.signal("ai.2.ma", "input.field").get_attribute("data-over-range"), "false")
        # The charts say how often the page samples what they draw.
        rate = self.driver.find_element(By.CSS_SELECTOR, '[data-chart="Analog inputs"] .sample-rate')
        self.until(lambda d: int(rate.get_attribute("data-per-second") or 0) > 0, "the sampling rate on the chart")
        self.assertIn("aliased", rate.text)
        self.screenshot("analog_input_over_range")


class CounterPanel(PanelTest):
    module = "6472"

    def test_the_xor_register_and_the_watchdogs_show_what_the_program_set(self):
        self.until(lambda d: self.signal("cnt.xor").text == "0x00", "the XOR register at power-on")
        self.until(lambda d: self.signal("board.watchdog.board.armed").text == "off", "the board watchdog off")
        self.served.kivo("call", "i6472_InitDriver", "1", ",", "i6472_Set6472XorRegister", "1", "0x5a",
                         ",", "EnableWDT", "3600000", ",", "EnableOSWDT", "3600000", ",", "DisableWDT")
        self.until(lambda d: self.signal("cnt.xor").text == "0x5A", "the XOR register in hex")
        self.until(lambda d: self.signal("board.watchdog.os.armed").text == "armed", "the OS watchdog armed")
        self.assertEqual(self.signal("board.watchdog.board.armed").text, "off")
        self.served.kivo("call", "DisableOSWDT")


class MotionPanel(PanelTest):
    module = "6546"

    def path_end(self):
        end = self.driver.find_element(By.ID, "path-end")
        points = int(end.get_attribute("data-points") or 0)
        if points == 0:
            return 0, None
        return points, (int(end.get_attribute("data-x")), int(end.get_attribute("data-y")))

    def test_a_circle_run_by_kivo_run_draws_its_path_while_it_runs(self):
        run = subprocess.Popen([OPTIONS.kivo, "run", "--connect", self.served.socket, "--", OPTIONS.paused_circle],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(run.stdout.close)
        self.addCleanup(lambda: run.poll() is None and (run.kill(), run.wait()))
        said = queue.Queue()
        threading.Thread(target=lines_of, args=(run.stdout, said), daemon=True).start()
        while True:
            line = said.get(timeout=WAIT_S)
            self.assertIsNotNone(line, "the program ended before its first circle was done")
            if "first circle done" in line:
                break
        # The program holds: the first circle is on the page while it still runs.
        self.until(lambda d: self.path_end()[1] == (0, 0) and self.path_end()[0] > 100, "the first circle")
        leftmost = self.driver.execute_script("return Math.min(...window.kivoPanel.path.xs)")
        self.assertAlmostEqual(leftmost, -4000, delta=5)
        self.assertIsNone(run.poll())
        self.screenshot("motion_path_while_the_program_runs")
        run.stdin.write("go on\n")
        run.stdin.close()
        self.assertEqual(run.wait(timeout=WAIT_S), 0)
        card = (int(self.served.signal_value("motion.x.position")), int(self.served.signal_value("motion.y.position")))
        self.assertEqual(card, (3000, 1000))
        self.until(lambda d: self.path_end()[1] == card, "the plot to end where the card is")
        self.assertEqual(self.signal("motion.x.position").text, "3000 pulses")
        # Start, end and the card itself are marked; the path is cleared at a click.
        legend = self.driver.find_element(By.CSS_SELECTOR, "#motion .path-legend").text
        for word in ("start", "end", "now"):
            self.assertIn(word, legend)
        self.screenshot("motion_path_with_its_markers")
        self.driver.find_element(By.ID, "path-clear").click()
        self.until(lambda d: self.path_end()[0] == 0, "the path to be cleared")


def keep(options):
    global OPTIONS
    OPTIONS = options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kivo", required=True)
    parser.add_argument("--paused-circle", required=True)
    run(parser, keep)


if __name__ == "__main__":
    main()
